// Telling whether a file was written while it was read.
#include <sys/stat.h>

#include "util.h"

bool UnchangedSince(int file, const struct stat &opened)
{
	struct stat now;
	return fstat(file, &now) == 0 && now.st_size == opened.st_size &&
	       now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
	       now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec &&
	       now.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
	       now.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
}
