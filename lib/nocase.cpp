// ASCII-only case folding: bytes other than A-Z and a-z are left alone.
#include "util.h"

// Both comparisons fold each pair of bytes through FoldLower and return the difference of the
// first unequal pair, so the sign gives the order: "_" (95) sorts before "A" (folded to 97).
static unsigned char FoldLower(char c)
{
	unsigned char u = static_cast<unsigned char>(c);
	return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

int NoCaseCompareN(const char *a, const char *b, std::size_t n)
{
	if (a == b || n == 0)
		return 0;
	for (std::size_t i = 0;; i++) {
		unsigned char ca = FoldLower(a[i]), cb = FoldLower(b[i]);
		// Testing ca alone for the end is enough: if b ends first, cb is 0 and differs. The i + 1
		// test stops before byte n is read.
		if (ca == 0 || ca != cb || i + 1 == n)
			return ca - cb;
	}
}

int NoCaseCompare(const char *a, const char *b)
{
	if (a == b)
		return 0;
	for (std::size_t i = 0;; i++) {
		unsigned char ca = FoldLower(a[i]), cb = FoldLower(b[i]);
		if (ca == 0 || ca != cb)
			return ca - cb;
	}
}

char *LowerInPlace(char *text)
{
	for (char *p = text; *p; p++)
		if (*p >= 'A' && *p <= 'Z')
			*p = static_cast<char>(*p + ('a' - 'A'));
	return text;
}

char *UpperInPlace(char *text)
{
	for (char *p = text; *p; p++)
		if (*p >= 'a' && *p <= 'z')
			*p = static_cast<char>(*p - ('a' - 'A'));
	return text;
}
