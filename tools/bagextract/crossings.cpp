// The crossings of a test run's model: names that are one member's file
// and a directory above another's, found before the walk. Where the target
// folds case, "A" and "a/b" cross too: both sets are found, and the model
// asks the one its target needs.
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "target_calls.h"
#include "util.h"

// One set of crossings: while they are found, the keys of the names and a
// bit for each that is crossed; then the crossed keys alone, in the keys'
// order, each with what the members before the current one made there.
// None in the usual archive.
struct Crossings {
	bool ignore_case;
	PackNameKey *keys;
	std::size_t key_count;
	unsigned char *crossed;
	PackNameKey *crossing_keys;
	CrossingState *states;
	std::size_t count;
};
static Crossings exact = {false, nullptr, 0, nullptr, nullptr, nullptr, 0};
static Crossings folded = {true, nullptr, 0, nullptr, nullptr, nullptr, 0};
static const Crossings *asked = &exact;
static const PackArchive *crossed_archive;
// The name of the member shown before: members come directory by
// directory, and a directory that one has too was looked up for it.
static char before[PACK_NAME_LENGTH + 1];

// How many bytes the two names share at their start.
static std::size_t CommonLength(const char *one, const char *other)
{
	std::size_t length = 0;
	while (one[length] != 0 && one[length] == other[length])
		length++;
	return length;
}

static void Start(Crossings *set, PackNameKey *keys, std::size_t count)
{
	set->keys = keys;
	set->key_count = count;
	set->crossed = static_cast<unsigned char *>(SafeMalloc(count / 8 + 1));
}

void StartCrossings(const PackArchive *archive, PackNameSurvey &survey, PackNameKey *folded_keys,
                    std::size_t folded_count)
{
	crossed_archive = archive;
	before[0] = 0;
	Start(&exact, survey.keys, survey.key_count);
	Start(&folded, folded_keys, folded_count);
}

// Marks the key named by the first `length` bytes of `name`, if any.
static void MarkCrossed(Crossings *set, const char *name, std::size_t length)
{
	std::size_t found = FindNamedKey(crossed_archive, set->keys, set->key_count, name, length,
	                                 set->ignore_case);
	if (found < set->key_count)
		set->crossed[found / 8] =
		    static_cast<unsigned char>(set->crossed[found / 8] | 1u << (found % 8));
}

void MarkCrossingsOf(const PackEntry &entry)
{
	std::size_t shared = CommonLength(before, entry.name);
	// Only directories past what the names share are looked up.
	const char *last = std::strrchr(entry.name, '/');
	for (std::size_t at = shared; last != nullptr && entry.name + at <= last; at++)
		if (entry.name[at] == '/') {
			MarkCrossed(&exact, entry.name, at);
			MarkCrossed(&folded, entry.name, at);
		}
	BoundedCopy(before, entry.name, sizeof(before));
}

// Keeps the crossed keys of the set alone.
static void Finish(Crossings *set)
{
	auto crossed = [set](std::size_t key) {
		return (set->crossed[key / 8] >> (key % 8) & 1) != 0;
	};
	std::size_t crossed_count = 0;
	for (std::size_t i = 0; i < set->key_count; i++)
		crossed_count += crossed(i) ? 1 : 0;
	set->crossing_keys =
	    static_cast<PackNameKey *>(SafeMalloc(crossed_count * sizeof(PackNameKey)));
	set->states =
	    static_cast<CrossingState *>(SafeMalloc(crossed_count * sizeof(CrossingState)));
	for (std::size_t i = 0; i < set->key_count; i++)
		if (crossed(i))
			set->crossing_keys[set->count++] = set->keys[i];
	std::free(set->crossed);
	std::free(set->keys);
	set->keys = nullptr;
	set->key_count = 0;
}

void FinishCrossings(PackNameSurvey &survey)
{
	Finish(&exact);
	Finish(&folded);
	survey.keys = nullptr;
	survey.key_count = 0;
}

void CrossingsFoldCase(bool folds)
{
	asked = folds ? &folded : &exact;
}

CrossingState *FindCrossing(const char *name, std::size_t length)
{
	// Without crossings, no path needs its hash.
	if (asked->count == 0)
		return nullptr;
	std::size_t found = FindNamedKey(crossed_archive, asked->crossing_keys, asked->count, name,
	                                 length, asked->ignore_case);
	return found < asked->count ? &asked->states[found] : nullptr;
}
