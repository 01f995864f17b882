// The crossings of a test run's model: names that are one member's file
// and a directory above another's, found before the walk.
#include <cstdlib>
#include <cstring>

#include "bagextract.h"
#include "target_calls.h"
#include "util.h"

// A name that is one member's file and a directory above another member:
// the only paths where what earlier members wrote changes what a later
// one meets (everywhere else the target's own state tells). Known by the key of the
// member that has the name, in the keys' order, each with what the members
// before the current one made there.
static PackNameKey *crossing_keys;
static CrossingState *crossing_states;
static std::size_t crossing_count;
static const PackArchive *crossed_archive;

// How many bytes the two names share at their start.
static std::size_t CommonLength(const char *one, const char *other)
{
	std::size_t length = 0;
	while (one[length] != 0 && one[length] == other[length])
		length++;
	return length;
}

// Which of the keys are crossed: a directory above another member has the
// name. A bit each.
static unsigned char *crossed;

static bool Crossed(std::size_t key)
{
	return (crossed[key / 8] >> (key % 8) & 1) != 0;
}

// Marks the key named by the first `length` bytes of `name`, if any.
static void MarkCrossed(const PackNameKey *keys, std::size_t count, const char *name,
                        std::size_t length)
{
	std::size_t found = FindNamedKey(crossed_archive, keys, count, name, length);
	if (found < count)
		crossed[found / 8] =
		    static_cast<unsigned char>(crossed[found / 8] | 1u << (found % 8));
}

void PrepareCrossings(const PackArchive *archive, PackNameSurvey &survey)
{
	const PackNameKey *keys = survey.keys;
	std::size_t count = survey.key_count;
	crossed_archive = archive;
	// A bit per member that could be written while looking; what is kept
	// is the crossings, none in the usual archive.
	crossed = static_cast<unsigned char *>(SafeMalloc(count / 8 + 1));
	// Members come directory by directory: a directory the member before
	// has too was looked up for it.
	char before[PACK_NAME_LENGTH + 1] = "";
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!SafeNameAt(survey, index))
			return;
		if (!allow_overlap)
			NoteData(archive, entry, index);
		std::size_t shared = CommonLength(before, entry.name);
		// Only directories past what the names share are looked up.
		const char *last = std::strrchr(entry.name, '/');
		for (std::size_t at = shared; last != nullptr && entry.name + at <= last; at++)
			if (entry.name[at] == '/')
				MarkCrossed(keys, count, entry.name, at);
		BoundedCopy(before, entry.name, sizeof(before));
	});
	std::size_t crossed_count = 0;
	for (std::size_t i = 0; i < count; i++)
		crossed_count += Crossed(i) ? 1 : 0;
	crossing_keys = static_cast<PackNameKey *>(SafeMalloc(crossed_count * sizeof(PackNameKey)));
	crossing_states =
	    static_cast<CrossingState *>(SafeMalloc(crossed_count * sizeof(CrossingState)));
	for (std::size_t i = 0; i < count; i++)
		if (Crossed(i))
			crossing_keys[crossing_count++] = keys[i];
	std::free(crossed);
	std::free(survey.keys);
	survey.keys = nullptr;
	survey.key_count = 0;
}

CrossingState *FindCrossing(const char *name, std::size_t length)
{
	// Without crossings, no path needs its hash.
	if (crossing_count == 0)
		return nullptr;
	std::size_t found =
	    FindNamedKey(crossed_archive, crossing_keys, crossing_count, name, length);
	return found < crossing_count ? &crossing_states[found] : nullptr;
}
