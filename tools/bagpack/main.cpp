// bagpack: packs every regular file of a directory tree into a new PACK
// archive, in name order, so the same tree always gives the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "terminal_text.h"
#include "util.h"

[[noreturn]] static void PrintUsage(int status)
{
	std::printf("Usage:  bagpack <pakfile> <directory>\n"
	            "        bagpack  -h  to display this help message.\n"
	            "\n");
	std::exit(status);
}

// Only an archive is ever replaced: a typo must not cost the user a file,
// nor may a device or pipe be swapped for a regular file. A symbolic link
// is replaced itself, never written through, so what it names is safe.
static void RefuseToReplace(const char *archive_path, const struct stat *existing)
{
	if (existing == nullptr || S_ISLNK(existing->st_mode))
		return;
	const struct stat &info = *existing;
	if (S_ISDIR(info.st_mode))
		ErrorExit("%s is a directory, not an archive file", archive_path);
	if (!S_ISREG(info.st_mode))
		ErrorExit("%s exists and is not a regular file; it is left as it is", archive_path);
	if (info.st_size == 0)
		return;
	int file = open(archive_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	bool is_pack = file != -1 && IsPackArchive(file);
	if (file != -1)
		(void)close(file);
	if (!is_pack)
		ErrorExit("%s exists and is not a PACK archive; it is left as it is (remove it "
		          "first to use the name)",
		          archive_path);
}

// Opens the directory the archive goes into and gives the archive's own
// name in it; ends the program when there is none.
static int OpenArchiveDirectory(const char *archive_path, const char **base)
{
	static char directory[4096];
	const char *slash = std::strrchr(archive_path, '/');
	*base = slash != nullptr ? slash + 1 : archive_path;
	if (**base == 0)
		ErrorExit("%s names a directory, not an archive file", archive_path);
	if (slash == nullptr) {
		BoundedCopy(directory, ".", sizeof(directory));
	} else {
		auto length = static_cast<std::size_t>(slash - archive_path);
		if (length >= sizeof(directory))
			ErrorExit("Archive path too long: %.64s...", archive_path);
		std::memcpy(directory, archive_path, length);
		directory[length] = 0;
		if (length == 0)
			BoundedCopy(directory, "/", sizeof(directory));
	}
	int file = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (file == -1)
		ErrorExit("Unable to open directory %s: %s", directory, std::strerror(errno));
	return file;
}

int main(int argc, char **argv)
{
	if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
		PrintUsage(0);
	if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
		std::printf("bagpack %s\n", ZQ_VERSION);
		return std::fflush(stdout) == 0 ? 0 : 1;
	}
	if (argc != 3)
		PrintUsage(1);
	const char *archive_path = argv[1];
	const char *tree_path = argv[2];
	InitTerminalText();

	// Everything is checked before a byte is written: the tree, every name
	// and the size the archive would have.
	struct stat existing;
	bool exists = lstat(archive_path, &existing) == 0;
	RefuseToReplace(archive_path, exists ? &existing : nullptr);
	// A symbolic link there is replaced by the new archive, not written
	// through, so only a file in the archive's own place is left out.
	if (exists && S_ISLNK(existing.st_mode))
		exists = false;
	const char *base = nullptr;
	int directory = OpenArchiveDirectory(archive_path, &base);
	ArchivePlace place{};
	place.file = existing;
	place.name = base;
	if (exists && fstat(directory, &place.directory) != 0)
		ErrorExit("Unable to open directory of %s: %s", archive_path, std::strerror(errno));
	int root = open(tree_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (root == -1)
		ErrorExit("Unable to open directory %s: %s", tree_path, std::strerror(errno));
	int count = 0;
	PackSource *members = CollectPackSources(tree_path, exists ? &place : nullptr, &count);
	if (count == 0)
		ErrorExit("%s holds no files to pack.", tree_path);
	std::int64_t length = PackArchiveLength(members, count);
	if (length > INT32_MAX)
		ErrorExit("The files of %s make more than the %d bytes a PACK archive can hold.",
		          tree_path, INT32_MAX);

	// Written beside the archive under a temporary name, and renamed over
	// it only when complete and checked: a failure leaves any earlier
	// archive as it was. A replaced archive's permissions and group stay.
	RemoveTempFilesOnSignal();
	char temp[64];
	int out = CreateTempFile(directory, temp, sizeof(temp), base);
	if (out == -1)
		ErrorExit("Unable to create a file beside %s: %s", archive_path,
		          std::strerror(errno));
	std::uint16_t crc = WritePackArchive(out, archive_path, root, tree_path, members, count);
	if (exists && S_ISREG(existing.st_mode) && KeepFileAttributes(out, &existing) != 0)
		ErrorExit("Unable to give %s the permissions of the old one: %s", archive_path,
		          std::strerror(errno));
	if (close(out) != 0)
		ErrorExit("Unable to write %s: %s", archive_path, std::strerror(errno));
	if (CommitTempFile(directory, temp, base, true) != 0)
		ErrorExit("Unable to put %s in place: %s", archive_path, std::strerror(errno));

	// The summary bagscan would print, from what was written.
	static char shown[4096];
	BoundedCopy(shown, archive_path, sizeof(shown));
	MakeTerminalSafe(shown, std::strlen(shown), false);
	std::printf("PAK file %s: %lld bytes, %i files, header crc %u.\n", shown,
	            static_cast<long long>(length), count, crc);
	return std::fflush(stdout) == 0 ? 0 : 1;
}
