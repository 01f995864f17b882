// The end marker of -c and -q: after each command a second request,
// "echo <word>", which the game's servers answer with the word (followed by
// a blank and a line end; the stand-in server sends the word alone). The
// reply to the command ends where the word comes back, rather than after a
// guessed quiet gap. The word is made fresh for each run, so no player can
// send it, and ends in the command's number, so the late answer to an earlier
// command's marker never ends a later reply.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "format_bounded.h"
#include "util.h"
#include "zqterm.h"

bool end_marker = true;

// "zq" and 16 hexadecimal digits; empty until made.
static char stem[2 + 16 + 1];
static std::size_t stem_length;

void MakeMarkerWord()
{
	(void)FormatBounded(stem, sizeof(stem), "zq%016" PRIx64, UnforeseeableNumber());
	stem_length = std::strlen(stem);
}

std::size_t WriteMarkerRequest(unsigned char *message, std::size_t capacity,
                               std::size_t prefix_length, long number)
{
	std::memmove(message, command, prefix_length);
	char *text = reinterpret_cast<char *>(message + prefix_length);
	int length = FormatBounded(text, capacity - prefix_length, "echo %sn%ld", stem, number);
	return prefix_length + static_cast<std::size_t>(length) + 1;
}

// The game's servers end a word at every byte up to and including space.
static bool Separates(char c)
{
	return static_cast<unsigned char>(c) <= ' ';
}

long MarkerIn(const char *text, int length, int *line_start)
{
	if (stem_length == 0)
		return -1;
	int end = length;
	while (end > 0 && Separates(text[end - 1]))
		end--;
	int start = end;
	while (start > 0 && text[start - 1] != '\n')
		start--;
	*line_start = start;
	int word = start;
	while (word < end && Separates(text[word]))
		word++;
	auto left = static_cast<std::size_t>(end - word);
	if (left < stem_length + 2 || std::memcmp(text + word, stem, stem_length) != 0 ||
	    text[word + static_cast<int>(stem_length)] != 'n')
		return -1;
	long number = 0;
	for (int i = word + static_cast<int>(stem_length) + 1; i < end; i++) {
		if (text[i] < '0' || text[i] > '9' || number > 100000000)
			return -1;
		number = number * 10 + (text[i] - '0');
	}
	return number;
}
