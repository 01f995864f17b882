// A token reader for simple script-like text: blanks and comments between
// tokens, quoted strings, single-character punctuation, and words.
#include <cstring>

#include "util.h"

char token_buffer[1024];

static bool IsBlank(char c)
{
	auto u = static_cast<unsigned char>(c);
	return u >= 1 && u <= 32;
}

static bool IsPunctuation(char c)
{
	return c == '\'' || c == '(' || c == ')' || c == ':' || c == '{' || c == '}';
}

// Skips blanks and comments; returns where the next token starts.
static const char *SkipToToken(const char *text)
{
	for (;;) {
		while (IsBlank(*text))
			text++;
		if (text[0] == '/' && text[1] == '*') {
			const char *end = std::strstr(text + 2, "*/");
			text = end != nullptr ? end + 2 : text + std::strlen(text);
		} else if (text[0] == '/' && text[1] == '/') {
			const char *end = std::strchr(text, '\n');
			text = end != nullptr ? end : text + std::strlen(text);
		} else {
			return text;
		}
	}
}

// Keeps the first sizeof(token_buffer) - 1 characters of a longer token.
static void KeepToken(const char *start, const char *end)
{
	std::size_t length = static_cast<std::size_t>(end - start);
	if (length > sizeof(token_buffer) - 1)
		length = sizeof(token_buffer) - 1;
	std::memcpy(token_buffer, start, length);
	token_buffer[length] = 0;
}

const char *NextToken(const char *text)
{
	token_buffer[0] = 0;
	if (text == nullptr)
		return nullptr;
	text = SkipToToken(text);
	if (*text == 0)
		return nullptr;

	if (*text == '"') {
		const char *start = ++text;
		while (*text != 0 && *text != '"')
			text++;
		KeepToken(start, text);
		return *text == '"' ? text + 1 : text;
	}
	if (IsPunctuation(*text)) {
		KeepToken(text, text + 1);
		return text + 1;
	}
	const char *start = text;
	while (static_cast<unsigned char>(*text) > 32 && !IsPunctuation(*text))
		text++;
	KeepToken(start, text);
	return text;
}
