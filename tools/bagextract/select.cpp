// Which members a run takes: all, or those the patterns select, by the rule
// bagpack -d deletes them with.
#include "bagextract.h"

void PreparePatterns()
{
	PrepareSelection(patterns, pattern_count, exclusions, exclusion_count);
}

bool Selected(const char *name)
{
	return SelectedMember(name);
}

void ReportUnusedPatterns()
{
	problems += ReportUnmatchedPatterns();
}
