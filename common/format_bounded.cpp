// Bounded formatting shared by every program.
#include "format_bounded.h"

#include <cstdio>

int FormatBoundedV(char *buffer, std::size_t size, const char *format, va_list args)
{
	int result = std::vsnprintf(buffer, size, format, args);
	if (result < 0)
		result = static_cast<int>(size);
	// Unsigned on purpose: a size of 0 wraps and never triggers the store.
	if (size - 1 < static_cast<std::size_t>(result))
		buffer[size - 1] = 0;
	return result;
}

int FormatBounded(char *buffer, std::size_t size, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	int result = FormatBoundedV(buffer, size, format, args);
	va_end(args);
	return result;
}
