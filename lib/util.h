// The utility library: fatal errors, checked allocation and strings, writing
// files below a directory and in place of others, byte order, CRC-16, and
// helpers kept for tests and the fuzzers. Two failure contracts: most
// helpers end the program through ErrorExit when they cannot go on, so
// their callers never check; the groups marked "-1 with errno" (and the Q_
// wrappers) pass failure back instead, so that a tool can report one file
// and go on with the next.
#pragma once

#include <sys/stat.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format_bounded.h"
#include "program.h"

// Room for a path the kernel accepts (PATH_MAX, with its ending zero byte):
// a longer one would fail in the system call anyway.
constexpr std::size_t PATH_SIZE = 4096;
// The modes files and directories are created with, as any the user makes:
// the umask decides what others may do with them.
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t NEW_DIRECTORY_MODE = 0777;
// A file no one else may open while it is written: another user who opened
// it then would keep reading it, whatever mode it gets afterwards.
constexpr mode_t PRIVATE_FILE_MODE = 0600;

// ---- Fatal errors: "*** ERROR: ***", the message, an empty line, exit 1;
// on standard output, or on standard error where the program set
// fatal_errors_to_stderr (program.h).
[[noreturn]] void ErrorExit(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same block without the exit, for a program that goes on to other work.
void ShowError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void ShowErrorV(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

// ---- A number nobody can foresee: from the kernel's random source, or
// at worst from the clock and the process.
std::uint64_t UnforeseeableNumber();

// ---- Allocation that cannot fail: zero-filled block, copy of a string.
void *SafeMalloc(std::size_t size);
char *SafeStrdup(const char *text);
// Room for one more item in `block`, which holds `count` items of
// `item_size` bytes in room for `*capacity`: when full, the block (nothing
// at first) moves to one twice as large (64 items at first), which is
// returned; the items after `count` are not zeroed.
void *RoomForOne(void *block, std::size_t count, std::size_t *capacity, std::size_t item_size);

// ---- Bounded strings (strlcpy/strlcat): they return the length the whole
// result would have had, so a result >= size means it was cut.
std::size_t BoundedCopy(char *destination, const char *source, std::size_t size);
std::size_t BoundedAppend(char *destination, const char *source, std::size_t size);

// ---- Writing below a directory the user named, for archive tools:
// -1 with errno on failure.

// The system calls a walk below a directory makes, for a caller that
// carries the walk out on a model of the file system instead: each takes
// and returns what its namesake does (-1 with errno on failure).
struct FileSystemCalls {
	int (*open_at)(int directory, const char *name, int flags);
	int (*make_directory_at)(int directory, const char *name, mode_t mode);
	int (*status_at)(int directory, const char *name, struct stat *info, int flags);
	int (*close)(int file);
};
// The system's own.
extern const FileSystemCalls SYSTEM_CALLS;

// Opens the directory at the relative path (the first `length` bytes of
// `path`, '/'-separated; empty for `root` itself) below `root`, one
// component at a time, never following a symbolic link (ELOOP) and refusing
// empty, "." and ".." components (EINVAL). Missing components are created
// when `create` is set. On failure `failed_length` is the length of the
// prefix of `path` that could not be opened. The calls are `calls`'.
int OpenDirectoryBeneath(int root, const char *path, std::size_t length, bool create,
                         std::size_t *failed_length, const FileSystemCalls &calls = SYSTEM_CALLS);

// Writes all `count` bytes to `out`, going on after short writes and
// interrupts; 0, or -1 with errno.
int WriteAll(int out, const void *data, std::size_t count);

// Copies `count` bytes of `in` from `offset` to `out` at its current
// position, in the kernel (copy_file_range) where it can, through a 1 MiB
// buffer otherwise, and for a copy of a MiB or more between offsets that do
// not agree within a page, which the kernel copies slower; never more than
// that in memory. 0 when all was copied, else -1 with errno (ENODATA when
// the source ends early).
int CopyFileRange(int in, std::int64_t offset, int out, std::int64_t count);

// Compares `count` bytes of `one` from `one_offset` with as many of `other`
// from `other_offset`, a chunk of 1 MiB from each at a time, never more in
// memory. 0 when they are the same, 1 when they differ, -1 with errno
// (ENODATA when a file ends first) and the descriptor that failed in
// `*failed`.
int CompareFileRanges(int one, std::int64_t one_offset, int other, std::int64_t other_offset,
                      std::int64_t count, int *failed);

// ---- A file read while others may write it: true when the open file is as
// it was when `opened` was taken of it. A write leaves it longer or shorter,
// or with a newer time of change.
bool UnchangedSince(int file, const struct stat &opened);

// ---- Writing a file in place of another: -1 with errno on failure.

// Where a file written by WriteFileInPlace goes.
struct FilePlace {
	int directory;    // the directory that holds it
	const char *name; // its final name there
	// The file at that name now, whose permissions, owner and group a
	// regular file passes on; null when there is none to keep.
	const struct stat *replaced;
	// Whether an existing name may be replaced; without it nothing is (an
	// EEXIST failure), not even a file that appears during the run.
	bool replace;
};
// The step of WriteFileInPlace that failed.
enum class PlaceStep { CREATE, ACCESS_LIST, WRITE, ATTRIBUTES, CLOSE, COMMIT };
// Creates a file beside the final name that only its owner can open (with
// no name where the file system allows, else a hidden temporary name), has
// `write` put the data in (0, or -1 with errno), gives it its final owner,
// group, access list and mode (the replaced file's, or those of a new
// file), and puts it in place: linked at the final name where that must be
// new, else closed and renamed there (from a temporary name it is linked
// at only for that moment, when it had none). 0, or -1
// with errno and the failed step in `failed`; the file is then gone and what
// was at the final name stays. A temporary name is removed at exit too, and
// on a signal once RemoveTempFilesOnSignal has been called.
int WriteFileInPlace(const FilePlace &place, int (*write)(int file, void *context), void *context,
                     PlaceStep *failed);
// Every signal that would end the process and is still at its default
// removes the temporary file first, then ends it as the signal would; a
// signal ignored at start stays ignored. Calls IgnoreFileSizeSignal.
void RemoveTempFilesOnSignal();
// A file-size limit (SIGXFSZ) left at its default is ignored, so that
// writing past it fails with EFBIG like a full disk.
void IgnoreFileSizeSignal();
// True for a name of the form WriteFileInPlace gives its temporary files
// (the leftover of a run that was killed).
bool IsTempFileName(const char *name);

// The directory temporary files of data kept only while a run runs go in:
// $TMPDIR when set and not empty, else /tmp.
const char *TemporaryDirectory();
// A fresh file there, open for reading and writing, that only its owner
// could ever open and that has no name, so that the system removes it
// however the run ends.
int PrivateTemporaryFile();

// ---- Byte order: codes 1234 (LE), 4321 (BE), 3412 (PDP), -1 (unknown).
constexpr int BYTEORDER_LITTLE = 1234;
constexpr int BYTEORDER_BIG = 4321;
constexpr int BYTEORDER_PDP = 3412;
constexpr int BYTEORDER_UNKNOWN = -1;
extern int host_byteorder;
extern int host_bigendian;
// Returns only when the host stores integers in the order the build expects.
void ValidateByteorder();
int ProbeByteOrder();
void DetectHostByteOrder();
std::uint16_t SwapShort(std::uint16_t value);
std::uint32_t SwapLong(std::uint32_t value);
float SwapFloat(float value);

// ---- CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF, no reflection).
void CrcStart(std::uint16_t *crc);
void CrcAddBlock(const std::uint8_t *data, std::uint16_t *crc, std::size_t count);
std::uint16_t CrcResult(std::uint16_t crc);
void CrcAddByte(std::uint16_t *crc, std::uint8_t byte);
std::uint16_t CrcOfBlock(const std::uint8_t *data, std::size_t count);

// ======== Helpers no program calls: kept for the tests and the fuzzers.

// ---- Strings that must fit, ending the program when they do not; callers
// pass their own name and line for the message.
std::size_t CheckedCopy(const char *caller, int line, char *destination, const char *source,
                        std::size_t size);
std::size_t CheckedAppend(const char *caller, int line, char *destination, const char *source,
                          std::size_t size);
int CheckedFormat(const char *caller, int line, char *destination, std::size_t size,
                  const char *format, ...) __attribute__((format(printf, 5, 6)));

// ---- ASCII case: comparison ignoring case, conversion in place.
int NoCaseCompare(const char *a, const char *b);
int NoCaseCompareN(const char *a, const char *b, std::size_t n);
char *LowerInPlace(char *text);
char *UpperInPlace(char *text);

// ---- Length in bytes of an open stream; its position is kept.
std::int64_t FileLength(std::FILE *stream);

// ---- Paths and files. Q_ wrappers pass the system's result back; the
// OrDie helpers and LoadFile/StoreFile end the program on failure.
void Q_getwd(char *buffer, std::size_t size, bool add_slash);
int Q_createdir(const char *path);
int Q_removedir(const char *path);
int Q_removefile(const char *path);
int Q_renamefile(const char *old_path, const char *new_path);
std::int64_t Q_filesize(const char *path);
constexpr int FILETYPE_NONE = 0, FILETYPE_REGULAR = 1, FILETYPE_DIRECTORY = 2;
int Q_filetype(const char *path);
std::FILE *OpenReadOrDie(const char *path);
std::FILE *OpenWriteOrDie(const char *path);
std::size_t ReadOrDie(std::FILE *stream, void *buffer, std::size_t count);
std::size_t WriteOrDie(std::FILE *stream, const void *buffer, std::size_t count);
// A fresh heap block holding the whole file and a zero byte after it.
int LoadFile(const char *path, void **place);
void StoreFile(const char *path, const void *buffer, std::size_t count);

// ---- Copying. The copies create the destination's directories
// (MakePathDirs) and return 0 when every byte was copied, 1 otherwise. A
// destination that is the source file itself (by any path, links included)
// is refused with 1 and left untouched.
int CopyFileBytes(const char *source, const char *destination);
// Creates every directory named before a '/' in `path` (never the last
// component); ends the program when one cannot be made.
void MakePathDirs(char *path);
int CopyHandleToFile(std::FILE *source, const char *destination, std::int64_t count);

// ---- Directory scan for regular files matching a shell pattern, one scan
// at a time; each returns the entry's name, or nothing when there is none.
const char *FindFirst(const char *directory, const char *pattern);
const char *FindNextMatch();
void FindClose();

// ---- Text parsing. NextToken reads one token into token_buffer and returns
// the position after it, or nothing at the end of the text.
extern char token_buffer[1024];
const char *NextToken(const char *text);

// Numbers; a bad hexadecimal digit ends the program.
int HexToInt(const char *text);
int TextToInt(const char *text);

// ---- The program's arguments, registered at start for FindArgument.
extern int arg_count;
extern char **arg_values;
void RegisterArguments(int count, char **values);
// Index (1 or more) of the argument equal to name ignoring case, or 0.
int FindArgument(const char *name);

// ---- Seconds since the epoch, with microseconds.
double WallClockSeconds();
