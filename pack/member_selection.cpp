// Which members the patterns of a command line select, as bagextract takes
// them out and bagpack -d deletes them: one rule for both.
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "terminal_text.h"
#include "util.h"

// The patterns as typed (for messages) and as matched (without a trailing
// '/', folded as names are), one flag per pattern that matched a member,
// and the -x patterns that keep members out.
static char *const *typed_patterns;
static char **match_patterns;
static bool *pattern_used;
static int selection_count;
static char *const *kept_out;
static int kept_out_count;

void PrepareSelection(char *const *patterns, int count, char **exclusions, int exclusion_count)
{
	typed_patterns = patterns;
	selection_count = count;
	auto size = static_cast<std::size_t>(count);
	match_patterns = static_cast<char **>(SafeMalloc((size + 1) * sizeof(char *)));
	pattern_used = static_cast<bool *>(SafeMalloc(size + 1));
	// "maps/" names the directory as "maps" does.
	for (std::size_t i = 0; i < size; i++)
		match_patterns[i] = KeptExclusion(patterns[i]);
	FoldPatterns(match_patterns, count);
	FoldPatterns(exclusions, exclusion_count);
	kept_out = exclusions;
	kept_out_count = exclusion_count;
}

// True when a -x pattern matches the member's name, a directory above it,
// or the own name of any of these, as bagpack leaves files and directories
// out of a tree.
static bool Excluded(const char *name)
{
	char path[PACK_NAME_LENGTH + 1];
	std::size_t length = BoundedCopy(path, name, sizeof(path));
	std::size_t start = 0;
	for (std::size_t end = 0; end <= length; end++) {
		if (end < length && path[end] != '/')
			continue;
		char kept = path[end];
		path[end] = 0;
		bool matches = MatchesExclusion(kept_out, kept_out_count, path, path + start);
		path[end] = kept;
		if (matches)
			return true;
		start = end + 1;
	}
	return false;
}

bool SelectedMember(const char *name)
{
	if (kept_out_count > 0 && Excluded(name))
		return false;
	if (selection_count == 0)
		return true;
	bool selected = false;
	// FNM_LEADING_DIR: "maps" also matches "maps/e1m1.bsp", as a directory
	// named on tar's command line takes what is below it.
	for (int i = 0; i < selection_count; i++)
		if (MatchesPattern(match_patterns[i], name, FNM_LEADING_DIR))
			selected = pattern_used[i] = true;
	return selected;
}

int ReportUnmatchedPatterns()
{
	int unmatched = 0;
	for (int i = 0; i < selection_count; i++) {
		if (pattern_used[i])
			continue;
		char *shown = SafeStrdup(typed_patterns[i]);
		MakeTerminalSafeFor(stderr, shown, std::strlen(shown), false);
		(void)std::fflush(stdout);
		(void)std::fprintf(stderr, "No member matches %s\n", shown);
		std::free(shown);
		unmatched++;
	}
	return unmatched;
}
