// Creating directory paths and copying bytes into new files.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util.h"

// Destination paths are copied here before their directories are made.
constexpr std::size_t COPY_PATH_SIZE = 1024;
// Bytes moved per read and write.
constexpr std::size_t COPY_CHUNK = 8192;

void MakePathDirs(char *path)
{
	for (char *slash = path + (path[0] == '/' ? 1 : 0); *slash; slash++) {
		if (*slash != '/')
			continue;
		*slash = 0;
		if (mkdir(path, 0777) != 0) {
			int error = errno;
			if (error != EEXIST)
				ErrorExit("Unable to create directory %s: %s", path,
				          std::strerror(error));
			struct stat info;
			if (stat(path, &info) != 0)
				ErrorExit("Unable to create directory %s: %s", path,
				          std::strerror(errno));
			if (!S_ISDIR(info.st_mode))
				ErrorExit("Unable to create directory %s: %s", path,
				          std::strerror(error));
		}
		*slash = '/';
	}
}

// Makes the destination's directories. A path that does not fit the copy
// buffer ends the program rather than being cut.
static void MakeDestinationDirs(const char *destination)
{
	char path[COPY_PATH_SIZE];
	std::size_t length = std::strlen(destination);
	if (length >= sizeof(path))
		ErrorExit("Destination path of %lu characters is too long (at most %lu): %.64s...",
		          static_cast<unsigned long>(length),
		          static_cast<unsigned long>(sizeof(path) - 1), destination);
	std::memcpy(path, destination, length + 1);
	MakePathDirs(path);
}

static std::FILE *CreateDestination(const char *destination)
{
	std::FILE *stream = std::fopen(destination, "wb");
	if (stream == nullptr)
		ErrorExit("Unable to create file %s", destination);
	return stream;
}

// Moves up to `count` bytes; returns how many were left when a read or
// write came up short.
static std::int64_t CopyBytes(std::FILE *source, std::FILE *destination, std::int64_t count)
{
	static unsigned char chunk[COPY_CHUNK];
	while (count > 0) {
		auto size = static_cast<std::size_t>(std::min<std::int64_t>(count, COPY_CHUNK));
		if (std::fread(chunk, 1, size, source) != size ||
		    std::fwrite(chunk, 1, size, destination) != size)
			break;
		count -= static_cast<std::int64_t>(size);
	}
	return count;
}

int CopyFileBytes(const char *source, const char *destination)
{
	MakeDestinationDirs(destination);
	std::FILE *in = std::fopen(source, "rb");
	if (in == nullptr)
		ErrorExit("Unable to open file %s", source);
	std::FILE *out = CreateDestination(destination);
	std::int64_t remaining = CopyBytes(in, out, FileLength(in));
	(void)std::fclose(in);
	bool closed = std::fclose(out) == 0;
	return remaining == 0 && closed ? 0 : 1;
}

int CopyHandleToFile(std::FILE *source, const char *destination, std::int64_t count)
{
	MakeDestinationDirs(destination);
	std::FILE *out = CreateDestination(destination);
	std::int64_t remaining = CopyBytes(source, out, count);
	bool closed = std::fclose(out) == 0;
	return remaining == 0 && closed ? 0 : 1;
}
