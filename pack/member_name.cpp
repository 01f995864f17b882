// The one rule for member names that may become paths: what bagextract
// writes and what bagpack stores.
#include <array>
#include <cstring>

#include "pack.h"

// Bytes that need a second look: the end, a separator, and those a name
// may not hold. Every other byte is passed over with one lookup.
static constexpr std::array<bool, 256> NOTABLE = [] {
	std::array<bool, 256> notable{};
	for (int byte = 0; byte < 0x20; byte++)
		notable[byte] = true;
	notable['/'] = notable['\\'] = notable[0x7f] = true;
	return notable;
}();

// What the name's length and ends show, which is told before any problem
// inside it.
static const char *EdgeProblem(const char *name, std::size_t length)
{
	if (length == 0)
		return "empty name";
	if (length > PACK_NAME_LENGTH)
		return "name longer than 56 bytes";
	if (name[0] == '/')
		return "absolute name";
	if (name[length - 1] == '/')
		return "name ends with /";
	return nullptr;
}

const char *CheckMemberName(const char *name)
{
	// One pass: bagextract asks this of every entry of a directory that
	// may hold millions, and nearly every byte is a letter or a digit.
	const char *inside = nullptr; // the first problem within the name
	std::size_t component = 0;    // start of the current component
	std::size_t at = 0;
	for (;; at++) {
		auto byte = static_cast<unsigned char>(name[at]);
		if (!NOTABLE[byte])
			continue;
		if (byte == '/' || byte == 0) {
			std::size_t size = at - component;
			if (inside == nullptr &&
			    (size == 0 || (size == 1 && name[component] == '.') ||
			     (size == 2 && name[component] == '.' && name[component + 1] == '.')))
				inside = "empty, . or .. component";
			if (byte == 0)
				break;
			component = at + 1;
		} else if (inside != nullptr) {
			continue;
		} else if (byte == '\\') {
			inside = "backslash in name";
		} else if (byte < 0x20 || byte == 0x7f) {
			inside = "control character in name";
		}
	}
	const char *edge = EdgeProblem(name, at);
	return edge != nullptr ? edge : inside;
}
