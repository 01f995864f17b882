// File access that ends the program when it fails.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util.h"

// Wraps stdio so that callers need no error checks: a failed open, a short read or a short write
// ends the program through ErrorExit. LoadFile and StoreFile move whole files on top of these
// wrappers. The block LoadFile hands out comes from malloc and is the caller's to free.
static std::FILE *OpenOrDie(const char *path, const char *mode)
{
	std::FILE *stream = std::fopen(path, mode);
	if (stream == nullptr)
		ErrorExit("Error opening %s: %s", path, std::strerror(errno));
	return stream;
}

std::FILE *OpenReadOrDie(const char *path)
{
	return OpenOrDie(path, "rb");
}

std::FILE *OpenWriteOrDie(const char *path)
{
	return OpenOrDie(path, "wb");
}

std::size_t ReadOrDie(std::FILE *stream, void *buffer, std::size_t count)
{
	// With an element size of 1 the result counts bytes; reaching the end of the file early is
	// also fatal.
	if (std::fread(buffer, 1, count, stream) != count)
		ErrorExit("File read failure");
	return count;
}

std::size_t WriteOrDie(std::FILE *stream, const void *buffer, std::size_t count)
{
	if (std::fwrite(buffer, 1, count, stream) != count)
		ErrorExit("File write failure");
	return count;
}

int LoadFile(const char *path, void **place)
{
	std::FILE *stream = OpenReadOrDie(path);
	std::int64_t length = FileLength(stream);
	// The upper limit keeps the length within the returned int and leaves room for the extra byte.
	if (length < 0 || length > INT32_MAX - 1)
		ErrorExit("%s failed for %lu bytes.", "LoadFile",
		          static_cast<unsigned long>(length));
	auto size = static_cast<std::size_t>(length);
	auto *block = static_cast<unsigned char *>(std::malloc(size + 1));
	if (block == nullptr)
		ErrorExit("%s failed for %lu bytes.", "LoadFile", static_cast<unsigned long>(size));
	// The zero lies beyond the returned length, so text can be used as a string.
	block[size] = 0;
	ReadOrDie(stream, block, size);
	(void)std::fclose(stream);
	*place = block;
	return static_cast<int>(length);
}

void StoreFile(const char *path, const void *buffer, std::size_t count)
{
	std::FILE *stream = OpenWriteOrDie(path);
	WriteOrDie(stream, buffer, count);
	// Buffered bytes may be written only here, so a full disk can first show at the close.
	if (std::fclose(stream) != 0)
		ErrorExit("File write failure");
}
