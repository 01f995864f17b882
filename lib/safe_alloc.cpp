// Heap blocks that cannot fail: a refusal ends the program.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util.h"

// Each function checks its allocation and goes through ErrorExit on failure, so callers get a
// usable block without testing for null.
void *SafeMalloc(std::size_t size)
{
	// calloc may answer a request of 0 bytes with nothing; ask for one.
	void *block = std::calloc(1, size != 0 ? size : 1);
	if (block == nullptr)
		ErrorExit("%s failed for %lu bytes.", "SafeMalloc",
		          static_cast<unsigned long>(size));
	return block;
}

void *RoomForOne(void *block, std::size_t count, std::size_t *capacity, std::size_t item_size)
{
	if (count < *capacity)
		return block;
	// Capacity goes 0, 64, 128, 256 and counts items, not bytes.
	std::size_t wanted = *capacity == 0 ? 64 : 2 * *capacity;
	// Dividing avoids computing a product that could wrap and yield too small a block; item_size
	// must not be 0.
	if (wanted > SIZE_MAX / item_size)
		ErrorExit("%s failed for %lu items.", "RoomForOne",
		          static_cast<unsigned long>(wanted));
	// The block may move, so the caller must replace its old pointer with the returned one.
	void *grown = std::realloc(block, wanted * item_size);
	if (grown == nullptr)
		ErrorExit("%s failed for %lu bytes.", "RoomForOne",
		          static_cast<unsigned long>(wanted * item_size));
	*capacity = wanted;
	return grown;
}

char *SafeStrdup(const char *text)
{
	std::size_t size = std::strlen(text) + 1;
	char *copy = static_cast<char *>(std::malloc(size));
	if (copy == nullptr)
		ErrorExit("%s failed for %lu bytes.", "SafeStrdup",
		          static_cast<unsigned long>(size));
	std::memcpy(copy, text, size);
	return copy;
}
