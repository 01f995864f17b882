// bagdiff: tells which members two PACK archives hold differently, as cmp
// and diff tell of files: 0 the same, 1 different, 2 trouble.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bagdiff.h"
#include "terminal_text.h"
#include "util.h"

static SortedArchive old_archive, new_archive;

// Walks both sorted lists at once, telling each change in name order;
// members of one name pair up in directory order.
static bool Compare()
{
	bool differ = false;
	std::size_t i = 0, j = 0;
	while (i < old_archive.count || j < new_archive.count) {
		int order = i == old_archive.count   ? 1
		            : j == new_archive.count ? -1
		                                     : std::strcmp(old_archive.members[i].name,
		                                                   new_archive.members[j].name);
		if (order < 0) {
			form->change(Change::REMOVED, old_archive.members[i++].name);
			differ = true;
		} else if (order > 0) {
			form->change(Change::ADDED, new_archive.members[j++].name);
			differ = true;
		} else {
			if (DataDiffers(old_archive, old_archive.members[i], new_archive,
			                new_archive.members[j])) {
				form->change(Change::MODIFIED, old_archive.members[i].name);
				differ = true;
			}
			i++, j++;
		}
	}
	return differ;
}

int main(int argc, char **argv)
{
	ReserveStandardDescriptors();
	// 1 is an answer here: whatever stops the run is 2, as with cmp.
	failure_status = TROUBLE;
	// Standard output carries the changes alone.
	fatal_errors_to_stderr = true;
	InitTerminalText();
	ReadArguments(argc, argv);
	if (!quiet && ClosedAtStart(STDOUT_FILENO))
		ErrorExit(CLOSED_OUTPUT, "the list of changes");
	ValidateByteorder();
	ReadSortedArchive(old_path, &old_archive);
	ReadSortedArchive(new_path, &new_archive);
	StartChanges();
	bool differ = Compare();
	// What was compared must be one state of each file.
	CheckUnchanged(old_archive);
	CheckUnchanged(new_archive);
	form->finish();
	ExitAfterOutput(differ ? DIFFERENT : SAME);
}
