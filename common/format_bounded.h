// Bounded formatting shared by every program.
#pragma once

#include <cstdarg>
#include <cstddef>

// snprintf-style formatting that always leaves a terminated string (when size
// is not 0) and returns the length the full text would have had, or size when
// formatting failed. A result >= size means the text was cut.
int FormatBoundedV(char *buffer, std::size_t size, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
int FormatBounded(char *buffer, std::size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
