// Length of an open stream, found by seeking to its end and back.
#include <sys/types.h>

#include "util.h"

std::int64_t FileLength(std::FILE *stream)
{
	off_t position = ftello(stream);
	fseeko(stream, 0, SEEK_END);
	off_t length = ftello(stream);
	fseeko(stream, position, SEEK_SET);
	return length;
}
