// The -x patterns of bagpack and bagextract: one rule for what a pattern
// leaves out, whether the names come from a tree or from an archive; and
// one rule for matching a name with its case ignored.
#include <fnmatch.h>

#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "util.h"

bool names_ignore_case;

char *KeptExclusion(const char *pattern)
{
	char *kept = SafeStrdup(pattern);
	std::size_t length = std::strlen(kept);
	while (length > 1 && kept[length - 1] == '/')
		kept[--length] = 0;
	return kept;
}

void FoldPatterns(char **patterns, int count)
{
	if (!names_ignore_case)
		return;
	for (int i = 0; i < count; i++) {
		char *blind = CaseBlindPattern(patterns[i]);
		std::free(patterns[i]);
		patterns[i] = blind;
	}
}

bool MatchesPattern(const char *pattern, const char *name, int flags)
{
	return fnmatch(pattern, name, flags) == 0;
}

bool MatchesExclusion(const char *const *patterns, int count, const char *path,
                      const char *own_name)
{
	for (int i = 0; i < count; i++)
		if (MatchesPattern(patterns[i], path, 0) ||
		    MatchesPattern(patterns[i], own_name, 0))
			return true;
	return false;
}
