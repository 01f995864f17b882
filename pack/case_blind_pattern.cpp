// A shell pattern made blind to ASCII case: a name matches it when the
// name, with any of its letters in the other case, matches the pattern.
// Each letter becomes a bracket of both cases ("[mM]"), and each bracket
// takes the other case of every letter it holds, of its ranges' letters
// and of [:upper:] and [:lower:] too; nothing else changes, so that a
// range of other bytes ("[A-_]") keeps them all and accented letters
// stay exact. (fnmatch's own FNM_CASEFOLD folds a range's ends, which
// empties such a range, and beyond ASCII in a UTF-8 locale.)
#include <cstring>

#include "pack.h"
#include "util.h"

static bool Upper(char c)
{
	return c >= 'A' && c <= 'Z';
}

static bool Lower(char c)
{
	return c >= 'a' && c <= 'z';
}

static char OtherCase(char c)
{
	return Upper(c) ? static_cast<char>(c + 32) : Lower(c) ? static_cast<char>(c - 32) : c;
}

// Where the pattern's text is written: room for four bytes for each of
// the pattern's (a letter's bracket), as FoldedPattern allocates.
struct Out {
	char *text;
	std::size_t length;
};

static void Put(Out *out, char c)
{
	out->text[out->length++] = c;
}

// A byte as an item of a bracket: escaped unless a letter or digit, so
// that none reads as a bracket's own ('!', '^', '-', ']', '[', '\').
static void PutItem(Out *out, char c)
{
	if (!Upper(c) && !Lower(c) && !(c >= '0' && c <= '9'))
		Put(out, '\\');
	Put(out, c);
}

static void PutText(Out *out, const char *text)
{
	std::size_t length = std::strlen(text);
	std::memcpy(out->text + out->length, text, length);
	out->length += length;
}

static void PutRange(Out *out, char low, char high)
{
	PutItem(out, low);
	Put(out, '-');
	PutItem(out, high);
}

// The letters of the range from `low` to `high` in the other case: the
// part of it in A to Z, and the part in a to z.
static void PutOtherRanges(Out *out, char low, char high)
{
	static const char FIRSTS[] = {'A', 'a'};
	for (char first : FIRSTS) {
		auto last = static_cast<char>(first + 25);
		char from = low > first ? low : first;
		char to = high < last ? high : last;
		if (from <= to)
			PutRange(out, OtherCase(from), OtherCase(to));
	}
}

// The end of a "[:class:]", "[=c=]" or "[.c.]" at `at`, or nullptr.
static const char *ClassEnd(const char *at)
{
	if (at[0] != '[' || (at[1] != ':' && at[1] != '=' && at[1] != '.'))
		return nullptr;
	for (const char *end = at + 2; end[0] != 0; end++)
		if (end[0] == at[1] && end[1] == ']')
			return end + 2;
	return nullptr;
}

// A byte of a bracket at `*at`, taking a backslash's escape.
static char TakeByte(const char **at)
{
	if (**at == '\\' && (*at)[1] != 0)
		(*at)++;
	return *(*at)++;
}

// The bracket that starts at `start` ('['), written case blind; the end of
// it, or nullptr where no ']' closes it (the '[' is then a byte itself).
static const char *PutBracket(Out *out, const char *start)
{
	const char *at = start + 1;
	bool negated = *at == '!' || *at == '^';
	if (negated)
		at++;
	const char *items = at;
	// A ']' first is a byte of the bracket; find where it ends.
	const char *end = at + (*at == ']' ? 1 : 0);
	while (*end != 0 && *end != ']') {
		const char *class_end = ClassEnd(end);
		if (class_end != nullptr)
			end = class_end;
		else
			end += end[0] == '\\' && end[1] != 0 ? 2 : 1;
	}
	if (*end != ']')
		return nullptr;
	Put(out, '[');
	if (negated)
		Put(out, '!');
	for (at = items; at < end;) {
		const char *class_end = ClassEnd(at);
		if (class_end != nullptr) {
			auto length = static_cast<std::size_t>(class_end - at);
			std::memcpy(out->text + out->length, at, length);
			out->length += length;
			if (length == 9 && std::strncmp(at, "[:upper:]", 9) == 0)
				PutText(out, "[:lower:]");
			else if (length == 9 && std::strncmp(at, "[:lower:]", 9) == 0)
				PutText(out, "[:upper:]");
			at = class_end;
			continue;
		}
		char low = TakeByte(&at);
		// A '-' that is not the bracket's last byte makes a range.
		if (at[0] == '-' && at + 1 < end) {
			at++;
			char high = TakeByte(&at);
			PutRange(out, low, high);
			PutOtherRanges(out, low, high);
			continue;
		}
		PutItem(out, low);
		if (OtherCase(low) != low)
			PutItem(out, OtherCase(low));
	}
	Put(out, ']');
	return end + 1;
}

char *CaseBlindPattern(const char *pattern)
{
	std::size_t length = std::strlen(pattern);
	Out out{static_cast<char *>(SafeMalloc(4 * length + 1)), 0};
	for (const char *at = pattern; *at != 0;) {
		if (*at == '[') {
			const char *after = PutBracket(&out, at);
			if (after != nullptr) {
				at = after;
				continue;
			}
			Put(&out, '\\');
			Put(&out, *at++);
			continue;
		}
		bool escaped = *at == '\\' && at[1] != 0;
		char c = escaped ? at[1] : at[0];
		at += escaped ? 2 : 1;
		if (OtherCase(c) != c) {
			Put(&out, '[');
			Put(&out, c);
			Put(&out, OtherCase(c));
			Put(&out, ']');
		} else {
			if (escaped)
				Put(&out, '\\');
			Put(&out, c);
		}
	}
	out.text[out.length] = 0;
	return out.text;
}
