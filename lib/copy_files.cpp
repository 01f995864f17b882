// Creating directory paths and copying bytes into new files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
		if (mkdir(path, NEW_DIRECTORY_MODE) != 0) {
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

// Opens the destination for writing without truncating it first, so that a
// destination that is the source itself (same device and inode, whatever
// the path, links included) can be refused with nothing lost. Ends the
// program when it cannot be opened; nothing when it is the source.
static std::FILE *CreateDestination(const char *destination, const struct stat *source)
{
	int file = open(destination, O_WRONLY | O_CREAT | O_CLOEXEC, NEW_FILE_MODE);
	if (file == -1)
		ErrorExit("Unable to create file %s", destination);
	struct stat info;
	if (source != nullptr && fstat(file, &info) == 0 && info.st_dev == source->st_dev &&
	    info.st_ino == source->st_ino) {
		(void)close(file);
		return nullptr;
	}
	std::FILE *stream = ftruncate(file, 0) == 0 ? fdopen(file, "wb") : nullptr;
	if (stream == nullptr)
		ErrorExit("Unable to create file %s", destination);
	return stream;
}

// The identity of an open stream's file, or nothing when it has none.
static const struct stat *StreamIdentity(std::FILE *stream, struct stat *info)
{
	int file = fileno(stream);
	return file >= 0 && fstat(file, info) == 0 ? info : nullptr;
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
	struct stat identity;
	std::FILE *out = CreateDestination(destination, StreamIdentity(in, &identity));
	if (out == nullptr) {
		(void)std::fclose(in);
		return 1;
	}
	std::int64_t remaining = CopyBytes(in, out, FileLength(in));
	(void)std::fclose(in);
	bool closed = std::fclose(out) == 0;
	return remaining == 0 && closed ? 0 : 1;
}

int CopyHandleToFile(std::FILE *source, const char *destination, std::int64_t count)
{
	MakeDestinationDirs(destination);
	struct stat identity;
	std::FILE *out = CreateDestination(destination, StreamIdentity(source, &identity));
	if (out == nullptr)
		return 1;
	std::int64_t remaining = CopyBytes(source, out, count);
	bool closed = std::fclose(out) == 0;
	return remaining == 0 && closed ? 0 : 1;
}
