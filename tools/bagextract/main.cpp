// bagextract: writes the members of a PACK archive below a directory,
// refusing every name and link that would lead outside it and never
// replacing a file unless asked to.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// The command line, once read.
static bool replace_existing;         // -f
static const char *target_path = "."; // -C, or the current directory
static const char *archive_path;      // the archive
static char **patterns;               // the patterns, or none for every member
static int pattern_count;
static bool *pattern_used; // one flag per pattern: it matched a member

// The directory the members go below, and the last member directory opened
// in it (members usually come directory by directory).
static int target_directory = -1;
static int parent_directory = -1;
static char parent_path[PACK_NAME_LENGTH + 1];
static std::size_t parent_length;

// What was done, for the summary and the exit status.
static int files_written;
static long long bytes_written;
static int problems;

[[noreturn]] static void PrintUsage(int status)
{
	std::printf("Usage:  bagextract [-f] [-C <directory>] <pakfile> [<pattern> ...]\n"
	            "        bagextract  -h  to display this help message.\n"
	            "\n");
	std::exit(status);
}

// Reads the options before the archive name; a usage error ends the program.
static void ReadArguments(int argc, char **argv)
{
	int at = 1;
	for (; at < argc && argv[at][0] == '-'; at++) {
		const char *option = argv[at];
		if (std::strcmp(option, "--") == 0) {
			at++;
			break;
		}
		if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0)
			PrintUsage(0);
		if (std::strcmp(option, "--version") == 0) {
			std::printf("bagextract %s\n", ZQ_VERSION);
			std::exit(std::fflush(stdout) == 0 ? 0 : 1);
		}
		if (std::strcmp(option, "-f") == 0)
			replace_existing = true;
		else if (std::strcmp(option, "-C") == 0 && at + 1 < argc && argv[at + 1][0] != 0)
			target_path = argv[++at];
		else
			PrintUsage(1);
	}
	if (at >= argc)
		PrintUsage(1);
	archive_path = argv[at];
	patterns = argv + at + 1;
	pattern_count = argc - at - 1;
	pattern_used = static_cast<bool *>(SafeMalloc(static_cast<std::size_t>(argc)));
}

// True when the member is wanted; marks every pattern it matches. '*'
// matches '/' too, so "maps/*" takes a whole subtree.
static bool Selected(const char *name)
{
	if (pattern_count == 0)
		return true;
	bool selected = false;
	for (int i = 0; i < pattern_count; i++)
		if (fnmatch(patterns[i], name, 0) == 0)
			selected = pattern_used[i] = true;
	return selected;
}

// Creates the target directory and its parents when missing, then opens it.
// The user named it, so a link there is followed.
static void OpenTarget()
{
	static char path[4096];
	if (FormatBounded(path, sizeof(path), "%s/", target_path) >= static_cast<int>(sizeof(path)))
		ErrorExit("Directory name too long: %.64s...", target_path);
	MakePathDirs(path);
	target_directory = open(target_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (target_directory == -1)
		ErrorExit("Unable to open directory %s: %s", target_path, std::strerror(errno));
}

// A member's name as it may be shown: terminal-safe, in `shown`.
static const char *ShownName(const char *name, char (&shown)[PACK_NAME_LENGTH + 1])
{
	BoundedCopy(shown, name, sizeof(shown));
	MakeTerminalSafe(shown, std::strlen(shown), false);
	return shown;
}

// Reports a member that was not written, under its terminal-safe name.
static void Skip(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void Skip(const char *name, const char *format, ...)
{
	char reason[256];
	va_list args;
	va_start(args, format);
	(void)FormatBoundedV(reason, sizeof(reason), format, args);
	va_end(args);
	char shown[PACK_NAME_LENGTH + 1];
	std::printf("Skipped %s: %s\n", ShownName(name, shown), reason);
	problems++;
}

// Opens the directory that will hold the member, creating what is missing
// and following no link; -1 after reporting the member when it cannot.
static int OpenParent(const char *name, std::size_t length)
{
	if (parent_directory != -1 && length == parent_length &&
	    std::memcmp(name, parent_path, length) == 0)
		return parent_directory;
	if (parent_directory != -1)
		(void)close(parent_directory);
	parent_directory = -1;
	std::size_t failed = 0;
	int directory = OpenDirectoryBeneath(target_directory, name, length, true, &failed);
	if (directory == -1) {
		int error = errno;
		char prefix[PACK_NAME_LENGTH + 1];
		std::memcpy(prefix, name, failed);
		prefix[failed] = 0;
		MakeTerminalSafe(prefix, failed, false);
		if (error == ELOOP)
			Skip(name, "%s is a symbolic link, not followed", prefix);
		else
			Skip(name, "cannot use directory %s: %s", prefix, std::strerror(error));
		return -1;
	}
	std::memcpy(parent_path, name, length);
	parent_length = length;
	parent_directory = directory;
	return directory;
}

// Writes one member under a temporary name beside its place and renames it
// there when complete; reports and leaves nothing behind when it cannot.
static void ExtractMember(const PackArchive *archive, const PackEntry &entry)
{
	const char *slash = std::strrchr(entry.name, '/');
	std::size_t parent_size =
	    slash != nullptr ? static_cast<std::size_t>(slash - entry.name) : 0;
	const char *base = slash != nullptr ? slash + 1 : entry.name;
	int directory = OpenParent(entry.name, parent_size);
	if (directory == -1)
		return;
	struct stat existing;
	bool exists = fstatat(directory, base, &existing, AT_SYMLINK_NOFOLLOW) == 0;
	if (exists && S_ISDIR(existing.st_mode)) {
		Skip(entry.name, "a directory is in the way");
		return;
	}
	if (exists && !replace_existing) {
		Skip(entry.name, "already exists (-f replaces it)");
		return;
	}
	char temp[64];
	int file = CreateTempFile(directory, temp, sizeof(temp), base);
	if (file == -1) {
		Skip(entry.name, "cannot create a file: %s", std::strerror(errno));
		return;
	}
	int copied = CopyFileRange(fileno(archive->stream), entry.position, file, entry.length);
	int error = errno;
	// A replaced file keeps its permissions and group.
	if (copied == 0 && exists && S_ISREG(existing.st_mode) &&
	    KeepFileAttributes(file, &existing) != 0) {
		copied = -1;
		error = errno;
	}
	if (close(file) != 0 && copied == 0) {
		copied = -1;
		error = errno;
	}
	if (copied != 0) {
		DiscardTempFile(directory, temp);
		Skip(entry.name, "write failed: %s", std::strerror(error));
		return;
	}
	if (CommitTempFile(directory, temp, base, replace_existing) != 0) {
		error = errno;
		DiscardTempFile(directory, temp);
		if (error == EEXIST)
			Skip(entry.name, "already exists (-f replaces it)");
		else if (error == EISDIR)
			Skip(entry.name, "a directory is in the way");
		else
			Skip(entry.name, "cannot put it in place: %s", std::strerror(error));
		return;
	}
	char shown[PACK_NAME_LENGTH + 1];
	std::printf("%-56s%10d\n", ShownName(entry.name, shown), entry.length);
	files_written++;
	bytes_written += entry.length;
}

int main(int argc, char **argv)
{
	ReadArguments(argc, argv);
	InitTerminalText();

	// Every fatal problem of the archive shows here, before anything is
	// written.
	ValidateByteorder();
	PackArchive *archive = ReadPackDirectory(archive_path);
	if (archive == nullptr)
		ErrorExit("Unable to open file %s: %s", archive_path, std::strerror(errno));
	if (archive->entry_count == 0)
		ErrorExit("%s has no files.", archive_path);
	bool *repeated = FindRepeatedNames(archive);

	RemoveTempFilesOnSignal();
	OpenTarget();
	for (int i = 0; i < archive->entry_count; i++) {
		const PackEntry &entry = archive->entries[i];
		if (!Selected(entry.name))
			continue;
		const char *problem = CheckMemberName(entry.name);
		if (problem != nullptr)
			Skip(entry.name, "unsafe name (%s)", problem);
		else if (repeated[i])
			Skip(entry.name,
			     "same name as an earlier member (only the first is extracted)");
		else if (entry.position < 0 || entry.length < 0 ||
		         static_cast<long long>(entry.position) + entry.length >
		             archive->file_length)
			Skip(entry.name,
			     "data outside the archive (offset %d, length %d, file %lld bytes)",
			     entry.position, entry.length,
			     static_cast<long long>(archive->file_length));
		else
			ExtractMember(archive, entry);
	}
	for (int i = 0; i < pattern_count; i++)
		if (!pattern_used[i]) {
			std::printf("No member matches %s\n", patterns[i]);
			problems++;
		}
	std::printf("Extracted %d files, %lld bytes, into %s\n", files_written, bytes_written,
	            target_path);
	if (problems > 0)
		std::printf("Not everything asked for was extracted: %d %s.\n", problems,
		            problems == 1 ? "problem" : "problems");
	return std::fflush(stdout) == 0 && problems == 0 ? 0 : 1;
}
