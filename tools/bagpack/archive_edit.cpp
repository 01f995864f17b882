// bagpack -u and -d: an archive edited is the archive plain packing makes
// of its members with the change, written by the same code in the same
// order, each member's data copied from the tree's file or from its range
// of the old archive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// The old archive's members and, with -u, the tree's files: in one block,
// so that a million of them cost 12 bytes each beside their names.
static PackSources edited;

static const char *Shown(const char *name)
{
	static char shown[PATH_SIZE];
	MakeTerminalSafeFor(stderr, shown, BoundedCopy(shown, name, sizeof(shown)), false);
	return shown;
}

[[noreturn]] static void Damaged(const char *member, const char *why)
{
	char shown_member[PACK_NAME_LENGTH + 1];
	MakeTerminalSafeFor(stderr, shown_member,
	                    BoundedCopy(shown_member, member, sizeof(shown_member)), false);
	ErrorExit("Cannot edit %s: member %s %s; it is left as it is", Shown(archive_path),
	          shown_member, why);
}

// Where a member's data ends in the archive.
static std::int64_t DataEnd(const PackSource &member)
{
	return std::int64_t{member.position} + member.length;
}

static bool DataBefore(const PackSource &one, const PackSource &other)
{
	return one.position != other.position ? one.position < other.position
	                                      : one.length < other.length;
}

// Ends the program at a member whose data shares a byte with another's:
// packing never makes one, and copied whole, members that all point at the
// same data would make a small archive expand without bound. The members
// are left in the order of their data, which in an archive bagpack wrote
// is the order of their names too.
static void RefuseSharedData()
{
	PackSource *members = edited.items;
	if (!std::is_sorted(members, members + edited.count, DataBefore))
		std::sort(members, members + edited.count, DataBefore);
	const PackSource *furthest = nullptr; // the data that ends last so far
	for (int i = 0; i < edited.count; i++) {
		const PackSource &member = members[i];
		if (member.length == 0)
			continue;
		if (furthest != nullptr && member.position < DataEnd(*furthest)) {
			char why[PACK_NAME_LENGTH + 64];
			char shown[PACK_NAME_LENGTH + 1];
			MakeTerminalSafeFor(
			    stderr, shown, BoundedCopy(shown, SourceName(*furthest), sizeof(shown)),
			    false);
			(void)FormatBounded(why, sizeof(why), "has data that overlaps %s's", shown);
			Damaged(SourceName(member), why);
		}
		if (furthest == nullptr || DataEnd(member) > DataEnd(*furthest))
			furthest = &member;
	}
}

// Reads the directory a chunk at a time into the members; ends the program
// at a member that could not be a file of a tree packed again, or whose
// data is not all in the file or shared with another's.
static void ReadMembers(const PackArchive *archive)
{
	if (archive->directory_length % PACK_ENTRY_LENGTH != 0)
		ErrorExit("Damaged packfile %s: its directory ends with part of an entry; it is "
		          "left as it is",
		          Shown(archive_path));
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t) {
		const char *problem = CheckMemberName(entry.name);
		if (problem != nullptr) {
			char why[128];
			(void)FormatBounded(why, sizeof(why), "has an unsafe name (%s)", problem);
			Damaged(entry.name, why);
		}
		if (entry.position < 0 || entry.length < 0 ||
		    static_cast<std::int64_t>(entry.position) + entry.length > archive->file_length)
			Damaged(entry.name, "has data outside the archive");
		edited.items = static_cast<PackSource *>(
		    RoomForOne(edited.items, static_cast<std::size_t>(edited.count),
		               &edited.capacity, sizeof(*edited.items)));
		PackSource &member = edited.items[edited.count++];
		member.name = KeepPackName(entry.name);
		member.length = entry.length;
		member.position = entry.position;
	});
	RefuseSharedData();
}

// What the edit did, for the summary.
static int added, replaced, kept, deleted;

// Leaves one member of each name, the members sorted by name: a file of the
// tree in place of the old member of its name (a tree has each name once).
// Ends the program at a name two old members have.
static void OneMemberPerName()
{
	PackSource *members = edited.items;
	int left = 0;
	for (int start = 0, end; start < edited.count; start = end) {
		const char *name = SourceName(members[start]);
		int file = -1, old = 0;
		for (end = start;
		     end < edited.count && std::strcmp(SourceName(members[end]), name) == 0;
		     end++) {
			if (members[end].position < 0)
				file = end;
			else
				old++;
		}
		if (old > 1)
			Damaged(name, "is named twice");
		if (file == -1)
			kept++;
		else if (old > 0)
			replaced++;
		else
			added++;
		members[left++] = members[file != -1 ? file : start];
	}
	edited.count = left;
}

// Leaves out the members the -d patterns select; ends the program, the
// archive untouched, when a pattern selects none.
static void DeleteSelected()
{
	PrepareSelection(delete_patterns, delete_pattern_count, exclusions, exclusion_count);
	int left = 0;
	for (int i = 0; i < edited.count; i++) {
		if (SelectedMember(SourceName(edited.items[i])))
			deleted++;
		else
			edited.items[left++] = edited.items[i];
	}
	kept = left;
	edited.count = left;
	int unmatched = ReportUnmatchedPatterns();
	if (unmatched > 0)
		ErrorExit("No archive written: %d %s matched no member; %s is left as it is",
		          unmatched, unmatched == 1 ? "pattern" : "patterns", Shown(archive_path));
	if (edited.count == 0)
		ErrorExit("Deleting every member leaves no archive; %s is left as it is (remove it "
		          "instead)",
		          Shown(archive_path));
}

// Opens the archive at the path the user gave: a regular file, not one
// through a link, and the very file looked at.
static void OpenEdited(const struct stat &looked, PackArchive *archive, struct stat *opened)
{
	if (S_ISLNK(looked.st_mode))
		ErrorExit("%s is a symbolic link; -u and -d edit only an archive file itself",
		          Shown(archive_path));
	if (!S_ISREG(looked.st_mode))
		ErrorExit("%s is not a regular file; it is left as it is", Shown(archive_path));
	int file = OpenArchiveFile(archive_path);
	if (file != -1 && (fstat(file, opened) != 0 || opened->st_dev != looked.st_dev ||
	                   opened->st_ino != looked.st_ino)) {
		(void)close(file);
		ErrorExit("%s changed while it was read; it is left as it is", Shown(archive_path));
	}
	static char problem[PACK_PROBLEM_SIZE];
	PackOpen result = OpenPackArchive(file, archive_path, archive, problem);
	if (result == PackOpen::UNOPENED)
		ErrorExit("Unable to open %s: %s", Shown(archive_path), std::strerror(errno));
	if (result == PackOpen::REFUSED)
		ErrorExit("%s It is left as it is.", problem);
}

void EditArchive()
{
	struct stat existing;
	bool exists = lstat(archive_path, &existing) == 0;
	if (!exists && (errno != ENOENT || edit == Edit::DELETE))
		ErrorExit("Unable to open %s: %s", Shown(archive_path), std::strerror(errno));
	const char *base = nullptr;
	int directory = OpenArchiveDirectory(&base);
	static PackArchive archive;
	struct stat opened {
	};
	if (exists) {
		OpenEdited(existing, &archive, &opened);
		ReadMembers(&archive);
	}

	TreeMembers tree{};
	tree.root = -1;
	bool folds_case = FoldsCase(directory);
	if (edit == Edit::UPDATE) {
		ArchivePlace place{};
		place.file = existing;
		place.name = base;
		if (exists && fstat(directory, &place.directory) != 0)
			ErrorExit("Unable to open directory of %s: %s", Shown(archive_path),
			          std::strerror(errno));
		tree.root = open(tree_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (tree.root == -1)
			ErrorExit("Unable to open directory %s: %s", Shown(tree_path),
			          std::strerror(errno));
		int old_count = edited.count;
		CollectPackSources(tree_path, exists ? &place : nullptr, exclusions,
		                   exclusion_count, &edited, &tree.excluded);
		if (edited.count == old_count)
			ErrorExit("%s holds no files to pack.", tree_path);
		OneMemberPerName();
		folds_case = folds_case || FoldsCase(tree.root);
	} else {
		SortPackSources(edited.items, edited.count);
		OneMemberPerName();
		DeleteSelected();
	}
	RefuseClashingNames(edited.items, edited.count, folds_case);
	tree.members = edited.items;
	tree.count = edited.count;
	tree.length = PackArchiveLength(edited.items, edited.count);
	if (tree.length > INT32_MAX)
		ErrorExit("The members make more than the %d bytes a PACK archive can hold; %s is "
		          "left as it is",
		          INT32_MAX, Shown(archive_path));

	RemoveTempFilesOnSignal();
	ArchiveWriting writing{
	    tree.root, edited.items, edited.count, exists ? &archive : nullptr, &opened, 0};
	// An archive that did not exist is made as packing makes it: one that
	// appears meanwhile is kept.
	WriteArchiveInPlace(directory, base, exists ? &existing : nullptr, exists, &writing);
	char counts[128];
	if (edit == Edit::UPDATE)
		(void)FormatBounded(counts, sizeof(counts), "; %d added, %d replaced, %d kept",
		                    added, replaced, kept);
	else
		(void)FormatBounded(counts, sizeof(counts), "; %d deleted, %d kept", deleted, kept);
	PrintPackSummary(stdout, archive_path, tree, writing.crc, counts);
	ExitAfterArchiveSummary();
}
