// Any bytes as a member name: every name the check accepts must stay below
// the directory. The check is held against an independent reading of the
// path that tracks how deep each component goes and what a file system or
// a terminal would make of its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pack.h"

// The property itself: a relative path whose every component goes one level
// down and names an ordinary entry, and whose bytes hold no separator of
// another system and nothing a terminal acts on.
static bool StaysInside(const char *name, std::size_t length)
{
	if (length == 0 || length > PACK_NAME_LENGTH || name[0] == '/')
		return false;
	int depth = 0;
	std::size_t start = 0;
	for (std::size_t at = 0; at <= length; at++) {
		if (at < length && name[at] != '/') {
			auto byte = static_cast<unsigned char>(name[at]);
			if (byte == '\\' || byte < 0x20 || byte == 0x7f)
				return false;
			continue;
		}
		std::size_t size = at - start;
		if (size == 2 && std::memcmp(name + start, "..", 2) == 0)
			depth--;
		else if (size != 0 && !(size == 1 && name[start] == '.'))
			depth++;
		else
			return false; // "", "." stay at the same level: a directory, not a file
		if (depth <= 0)
			return false;
		start = at + 1;
	}
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	char name[PACK_NAME_LENGTH * 2 + 1];
	std::size_t length = size < sizeof(name) - 1 ? size : sizeof(name) - 1;
	std::memcpy(name, data, length);
	name[length] = 0;
	length = std::strlen(name); // a name ends at its first zero byte
	bool accepted = CheckMemberName(name) == nullptr;
	if (accepted && !StaysInside(name, length))
		std::abort();
	// Every name the reader can give (the 56-byte field) that stays inside
	// with plain components is accepted: the check refuses nothing more.
	if (!accepted && StaysInside(name, length) && std::strstr(name, "..") == nullptr)
		std::abort();
	return 0;
}
