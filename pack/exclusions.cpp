// The -x patterns of bagpack and bagextract: one rule for what a pattern
// leaves out, whether the names come from a tree or from an archive.
#include <fnmatch.h>

#include <cstring>

#include "pack.h"
#include "util.h"

char *KeptExclusion(const char *pattern)
{
	char *kept = SafeStrdup(pattern);
	std::size_t length = std::strlen(kept);
	while (length > 1 && kept[length - 1] == '/')
		kept[--length] = 0;
	return kept;
}

bool MatchesExclusion(const char *const *patterns, int count, const char *path,
                      const char *own_name)
{
	for (int i = 0; i < count; i++)
		if (fnmatch(patterns[i], path, 0) == 0 || fnmatch(patterns[i], own_name, 0) == 0)
			return true;
	return false;
}
