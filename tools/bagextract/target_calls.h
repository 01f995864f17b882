// The steps of extraction on the target, as the one flow below calls them:
// carried out on the file system by a real run, on a model of the target
// by a test run.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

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
	// The member written before by this run whose file the member of
	// `index`, `name`, reaches below `target`, where `existing` (null for
	// nothing) is in its place; -1 for none.
	std::int32_t (*written_as)(int target, const char *name, const PackArchive *archive,
	                           std::int32_t index, const struct stat *existing);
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
// nothing when those name none. Names alike but for case are one crossing
// once CrossingsFoldCase(true), for a target that folds case.
CrossingState *FindCrossing(const char *name, std::size_t length);
void CrossingsFoldCase(bool folds);
