// A game server's answer, expanded, checked, measured and made safe for a
// terminal as zqterm does.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "huffman.h"
#include "messages.h"
#include "terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	static bool built = (BuildHuffTree(), std::setlocale(LC_CTYPE, "C.UTF-8"), true);
	(void)built;
	if (size >= MAX_MESSAGE_LENGTH)
		return 0; // zqterm refuses such a datagram before expanding it
	static std::uint8_t message[MAX_MESSAGE_LENGTH];
	std::memset(message, 0, sizeof(message));
	int count = HuffExpand(data, static_cast<int>(size), message, MAX_MESSAGE_LENGTH);
	if (count > MAX_MESSAGE_LENGTH || !CheckPrintMessage(message, count))
		return 0;
	int text = PrintTextLength(message, count);
	if (text < 0 || PRINT_TEXT_OFFSET + text > count)
		std::abort();

	// No control character but line feed and tab may reach a terminal, in
	// one byte or as an encoded 8-bit control (C2 80 to C2 9F).
	char *shown = reinterpret_cast<char *>(message + PRINT_TEXT_OFFSET);
	ReplaceUnprintable(shown, static_cast<std::size_t>(text), true);
	for (int i = 0; i < text; i++) {
		auto byte = static_cast<unsigned char>(shown[i]);
		if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F)
			std::abort();
		if (byte == 0xC2 && i + 1 < text &&
		    (static_cast<unsigned char>(shown[i + 1]) & 0xE0) == 0x80)
			std::abort();
	}
	return 0;
}
