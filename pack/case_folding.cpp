// Whether a directory folds case, as a test run and an edited archive must foresee: FAT and
// Android's shared storage take "MAPS" for "maps". Told by the file system
// itself, from names it holds, without writing anything.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pack.h"

// Directory entries looked at in one directory, listings read again for
// names found in both cases, and directories above.
constexpr int PROBED_ENTRIES = 256;
constexpr int PROBED_LISTINGS = 8;
constexpr int PROBED_LEVELS = 16;

// File systems whose kind folds case, for a directory whose names tell
// nothing (an empty root): FAT and exFAT, sdcardfs, and FUSE, which serves
// Android's shared storage.
constexpr long FOLDING_KINDS[] = {0x4d44, 0x2011bab0, 0x5dca2df5, 0x65735546};

static bool HasLetter(const char *name)
{
	for (; *name != 0; name++)
		if ((*name >= 'a' && *name <= 'z') || (*name >= 'A' && *name <= 'Z'))
			return true;
	return false;
}

static void SwapCase(const char *name, char *swapped)
{
	for (; *name != 0; name++, swapped++) {
		char c = *name;
		*swapped = c >= 'a' && c <= 'z'   ? static_cast<char>(c - 32)
		           : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32)
		                                  : c;
	}
	*swapped = 0;
}

// True when the listing holds `name` itself.
static bool Listed(DIR *listing, const char *name)
{
	rewinddir(listing);
	for (struct dirent *entry; (entry = readdir(listing)) != nullptr;)
		if (std::strcmp(entry->d_name, name) == 0)
			return true;
	return false;
}

// 1 when a name of the directory in the other case finds a file the
// listing does not hold, 0 when it finds none, -1 when no name tells.
static int ProbeNames(int directory)
{
	int copy = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *listing = copy == -1 ? nullptr : fdopendir(copy);
	if (listing == nullptr) {
		if (copy != -1)
			(void)close(copy);
		return -1;
	}
	int answer = -1;
	int listings = 0;
	char name[sizeof(dirent::d_name)];
	char swapped[sizeof(dirent::d_name)];
	for (int looked = 0; answer == -1 && looked < PROBED_ENTRIES && listings < PROBED_LISTINGS;
	     looked++) {
		struct dirent *entry = readdir(listing);
		if (entry == nullptr)
			break;
		if (!HasLetter(entry->d_name))
			continue;
		std::memcpy(name, entry->d_name, sizeof(name));
		SwapCase(name, swapped);
		long at = telldir(listing);
		struct stat info;
		if (fstatat(directory, swapped, &info, AT_SYMLINK_NOFOLLOW) != 0)
			answer = errno == ENOENT ? 0 : -1;
		else if (!Listed(listing, swapped))
			answer = 1;
		else
			listings++;
		seekdir(listing, at);
	}
	(void)closedir(listing);
	return answer;
}

bool FoldsCase(int directory)
{
	struct stat here;
	if (fstat(directory, &here) != 0)
		return false;
	int at = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	for (int level = 0; at != -1 && level < PROBED_LEVELS; level++) {
		int answer = ProbeNames(at);
		if (answer != -1) {
			(void)close(at);
			return answer == 1;
		}
		// Up while on the same file system and not at its root.
		int up = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		struct stat current, above;
		bool climb = up != -1 && fstat(at, &current) == 0 && fstat(up, &above) == 0 &&
		             above.st_dev == here.st_dev && above.st_ino != current.st_ino;
		(void)close(at);
		at = climb ? up : -1;
		if (!climb && up != -1)
			(void)close(up);
	}
	if (at != -1)
		(void)close(at);
	struct statfs kind;
	if (fstatfs(directory, &kind) != 0)
		return false;
	for (long folding : FOLDING_KINDS)
		if (static_cast<long>(kind.f_type) == folding)
			return true;
	return false;
}
