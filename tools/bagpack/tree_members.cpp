// The members a tree gives, checked before a byte is written, and the
// summary of the archive they made: the same wherever the archive goes.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bagpack.h"
#include "pack.h"
#include "terminal_text.h"
#include "util.h"

TreeMembers CollectTreeMembers(const ArchivePlace *archive)
{
	TreeMembers tree{};
	tree.root = open(tree_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (tree.root == -1)
		ErrorExit("Unable to open directory %s: %s", tree_path, std::strerror(errno));
	PackSources files{};
	CollectPackSources(tree_path, archive, exclusions, exclusion_count, &files, &tree.excluded);
	tree.members = files.items;
	tree.count = files.count;
	if (tree.count == 0)
		ErrorExit("%s holds no files to pack.", tree_path);
	tree.length = PackArchiveLength(tree.members, tree.count);
	if (tree.length > INT32_MAX)
		ErrorExit("The files of %s make more than the %d bytes a PACK archive can hold.",
		          tree_path, INT32_MAX);
	return tree;
}

void PrintPackSummary(std::FILE *stream, const char *name, const TreeMembers &tree,
                      std::uint16_t crc, const char *counts)
{
	static char shown[PATH_SIZE];
	BoundedCopy(shown, name, sizeof(shown));
	MakeTerminalSafeFor(stream, shown, std::strlen(shown), false);
	(void)std::fprintf(stream, "PAK file %s: %lld bytes, %i files, header crc %u", shown,
	                   static_cast<long long>(tree.length), tree.count, crc);
	// -x keeps members from -d, which leaves nothing out.
	if (exclusion_count > 0 && edit != Edit::DELETE)
		(void)std::fprintf(stream, "; %d left out by -x", tree.excluded);
	(void)std::fprintf(stream, "%s.\n", counts);
}
