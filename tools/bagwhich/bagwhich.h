// bagwhich's parts: the command line, the sources of the folders in the
// order a game searches them, the index of names and who holds each, and
// the report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack.h"

// ---- The command line, once read.

// How the folders' sources are ordered and their names matched.
enum class Order {
	NUMBERED, // loose files, then pak0.pak, pak1.pak ... up to a gap; names exact
	SORTED,   // every *.pak by name ignoring case, then loose files; names ignoring case
};
extern Order order;
extern bool all_sources; // -a
extern bool shadowed;    // --shadowed
extern bool json;        // --json
// The folders, lowest first, as given.
extern char **folders;
extern int folder_count;
// The names asked for; none lists every name.
extern char **asked;
extern int asked_count;
// Reads the options, the folders and the names; a usage error ends the run.
void ReadArguments(int argc, char **argv);

// ---- Problems: a line each on standard error, terminal-safe there; any
// makes the exit status 1.
extern int problems;
void Problem(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- Sources, numbered from the lowest: what a game finds first is the
// highest that holds the name.
struct Source {
	int folder;
	const char *archive; // the archive's file name in the folder; null: its loose files
};
extern Source *sources;
extern std::int32_t source_count;
// Adds a source above all others and returns its number.
std::int32_t AddSource(int folder, const char *archive);
// "<folder>/<path>", as shown, in `text`, cut to fit; returns the length
// it has uncut.
constexpr std::size_t SOURCE_TEXT_SIZE = 2 * PATH_SIZE;
std::size_t FolderPath(int folder, const char *path, std::size_t length,
                       char (&text)[SOURCE_TEXT_SIZE]);

// Adds the sources of every folder in turn, each above those before.
void AddFolderSources(int folder);

// ---- The index of names: a group per name (per name ignoring ASCII case in
// the sorted order), each with the sources that hold it, the highest first.

// One source holding a name.
struct NameHolder {
	std::int32_t source;
	std::int32_t next;     // the holder below, or -1
	std::int64_t spelling; // where a loose file's own path is kept, or -1
	bool repeated;         // an archive names it more than once, told once
};
struct NameGroup {
	std::uint64_t hash;
	std::int64_t name; // the name as the highest holder spells it
	std::uint32_t length;
	std::int32_t top;  // the highest holder, or -1
	std::int32_t held; // how many hold it
};

// Starts an empty index; `ignore_case` matches names ignoring ASCII case.
void StartNameIndex(bool ignore_case);
// The group of the name, made when `make` is set; -1 when there is none.
std::int32_t FindNameGroup(const char *name, std::size_t length, bool make);
// What HoldName did: held the name anew, or found the source holding it
// already (an archive naming a member twice), for the first time or again.
enum class Held { NEW, REPEATED, REPEATED_AGAIN };
// Puts `source` on top of the group, spelling the name as `name` does; a
// loose file's path is kept when `keep` is set.
Held HoldName(std::int32_t group, std::int32_t source, const char *name, std::size_t length,
              bool keep);
// Takes the top holder off the group (an archive that turned out changed).
void DropTopHolder(std::int32_t group);
NameGroup &GroupAt(std::int32_t group);
NameHolder &HolderAt(std::int32_t holder);
// The kept bytes at `offset` (a name or a spelling).
const char *KeptText(std::int64_t offset);
std::int32_t GroupCount();

// ---- Names read from the sources.

// Reads every name of the archive `archive` of the source's folder as
// `source`: in a listing each makes its group, else only asked names are
// looked for. A problem is reported and the archive then holds nothing.
void ReadArchiveNames(const char *archive, std::int32_t source);
// Every regular file below the open folder `directory`, followed as a game
// opens them, as a name of `source`; at the top, the folder's archives
// (`archives`, `archive_count`) are left out.
void WalkLooseFiles(int directory, std::int32_t source, char *const *archives, int archive_count);
// Each asked name that the open folder `directory` holds as a regular file,
// found as the file system finds it, as a name of `source`.
void FindLooseFiles(int directory, std::int32_t source, char *const *archives, int archive_count);

// The group of each asked name, made before the sources are read.
extern std::int32_t *asked_groups;

// ---- The report, on standard output.
void Report();
