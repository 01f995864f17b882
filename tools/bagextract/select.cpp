// Which members a run takes: all, or those the patterns select.
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "terminal_text.h"
#include "util.h"

// The patterns as they are matched (without a trailing '/'), and one flag
// per pattern: it matched a member.
static char **match_patterns;
static bool *pattern_used;

void PreparePatterns()
{
	auto count = static_cast<std::size_t>(pattern_count);
	match_patterns = static_cast<char **>(SafeMalloc((count + 1) * sizeof(char *)));
	pattern_used = static_cast<bool *>(SafeMalloc(count + 1));
	for (std::size_t i = 0; i < count; i++) {
		// "maps/" names the directory as "maps" does.
		match_patterns[i] = SafeStrdup(patterns[i]);
		std::size_t length = std::strlen(match_patterns[i]);
		while (length > 1 && match_patterns[i][length - 1] == '/')
			match_patterns[i][--length] = 0;
	}
	FoldPatterns(match_patterns, pattern_count);
	FoldPatterns(exclusions, exclusion_count);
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
		bool matches = MatchesExclusion(exclusions, exclusion_count, path, path + start);
		path[end] = kept;
		if (matches)
			return true;
		start = end + 1;
	}
	return false;
}

bool Selected(const char *name)
{
	if (exclusion_count > 0 && Excluded(name))
		return false;
	if (pattern_count == 0)
		return true;
	bool selected = false;
	// FNM_LEADING_DIR: "maps" also matches "maps/e1m1.bsp", as a directory
	// named on tar's command line takes what is below it.
	for (int i = 0; i < pattern_count; i++)
		if (MatchesPattern(match_patterns[i], name, FNM_LEADING_DIR))
			selected = pattern_used[i] = true;
	return selected;
}

void ReportUnusedPatterns()
{
	for (int i = 0; i < pattern_count; i++) {
		if (pattern_used[i])
			continue;
		char *shown = SafeStrdup(patterns[i]);
		MakeTerminalSafeFor(stderr, shown, std::strlen(shown), false);
		(void)std::fflush(stdout);
		(void)std::fprintf(stderr, "No member matches %s\n", shown);
		std::free(shown);
		problems++;
	}
}
