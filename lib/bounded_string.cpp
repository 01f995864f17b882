// Size-bounded string copy and append, as the BSD strlcpy and strlcat.
#include <cstring>

#include "util.h"

std::size_t BoundedCopy(char *destination, const char *source, std::size_t size)
{
	std::size_t length = std::strlen(source);
	if (size != 0) {
		std::size_t copied = length < size - 1 ? length : size - 1;
		std::memcpy(destination, source, copied);
		destination[copied] = 0;
	}
	return length;
}

std::size_t BoundedAppend(char *destination, const char *source, std::size_t size)
{
	const char *end = static_cast<const char *>(std::memchr(destination, 0, size));
	std::size_t source_length = std::strlen(source);
	if (end == nullptr)
		return size + source_length; // no terminator within size: nothing written
	std::size_t used = static_cast<std::size_t>(end - destination);
	BoundedCopy(destination + used, source, size - used);
	return used + source_length;
}
