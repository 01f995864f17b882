// The steps of extraction on the target, as the one flow below calls them:
// carried out on the file system by a real run, on a model of the target
// by a test run.
#pragma once

#include <cstddef>

#include "pack.h"
#include "util.h"

// What carries the steps out. The walk's calls take and give directories
// as the system's do, and so does writing a member.
struct TargetCalls {
	FileSystemCalls walk;
	// Opens the target, the directory `name` in `directory`, for reading.
	int (*open_target)(int directory, const char *name);
	// Writes the member as WriteFileInPlace writes `place`: 0, or -1 with
	// errno and the step that failed.
	int (*write_member)(const FilePlace &place, const PackArchive *archive,
	                    const PackEntry &entry, PlaceStep *failed);
};

// The file system itself.
extern const TargetCalls SYSTEM_TARGET;
// Set when the member SYSTEM_TARGET last wrote failed because the archive
// changed while its data was copied (its file is not kept).
extern bool archive_changed;
// The model: the target as it is, read only, with what the members before
// would have made; it writes nothing.
extern const TargetCalls MODEL_TARGET;

// What the members before left at a crossing: a name that is one member's
// file and a directory above another's.
enum class CrossingState : unsigned char { UNTOUCHED, DIRECTORY, REGULAR };

// The state at the crossing named by the first `length` bytes of `name`;
// nothing when those name none.
CrossingState *FindCrossing(const char *name, std::size_t length);
