// Bounded string operations that end the program when the result does not fit.
#include "util.h"

// Turns truncation into a fatal error that names the caller and line passed in. The bounded
// functions return the length the full result needs, so a result equal to the size already means
// that the terminator did not fit.
[[noreturn]] static void Overflow(const char *caller, int line)
{
	ErrorExit("%s: %d: string buffer overflow!", caller, line);
}

std::size_t CheckedCopy(const char *caller, int line, char *destination, const char *source,
                        std::size_t size)
{
	std::size_t result = BoundedCopy(destination, source, size);
	if (result >= size)
		Overflow(caller, line);
	return result;
}

std::size_t CheckedAppend(const char *caller, int line, char *destination, const char *source,
                          std::size_t size)
{
	std::size_t result = BoundedAppend(destination, source, size);
	if (result >= size)
		Overflow(caller, line);
	return result;
}

int CheckedFormat(const char *caller, int line, char *destination, std::size_t size,
                  const char *format, ...)
{
	va_list args;
	va_start(args, format);
	int result = FormatBoundedV(destination, size, format, args);
	va_end(args);
	// A negative result becomes a huge value in the cast, so it ends the program as well.
	if (static_cast<std::size_t>(result) >= size)
		Overflow(caller, line);
	return result;
}
