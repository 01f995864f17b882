// The one rule for member names that may become paths: what bagextract
// writes and what bagpack stores.
#include <cstring>

#include "pack.h"

const char *CheckMemberName(const char *name)
{
	std::size_t length = std::strlen(name);
	if (length == 0)
		return "empty name";
	if (length > PACK_NAME_LENGTH)
		return "name longer than 56 bytes";
	if (name[0] == '/')
		return "absolute name";
	if (name[length - 1] == '/')
		return "name ends with /";
	std::size_t component = 0; // start of the current component
	for (std::size_t at = 0; at <= length; at++) {
		auto byte = static_cast<unsigned char>(name[at]);
		if (byte == '/' || byte == 0) {
			std::size_t size = at - component;
			if (size == 0 || (size == 1 && name[component] == '.') ||
			    (size == 2 && name[component] == '.' && name[component + 1] == '.'))
				return "empty, . or .. component";
			component = at + 1;
		} else if (byte == '\\') {
			return "backslash in name";
		} else if (byte < 0x20 || byte == 0x7f) {
			return "control character in name";
		}
	}
	return nullptr;
}
