// The survey of the archive before anything is written: which names are
// safe and which repeat an earlier one, which members share data, and the
// cursors over both that the walk in directory order moves along.
#include <algorithm>
#include <cstdlib>

#include "bagextract.h"
#include "util.h"

// What the survey found of the names, and the next of the members whose
// name an earlier one has that the walk will meet.
PackNameSurvey names;
static std::size_t next_repeated;

// The members whose data shares bytes with another's, by entry index, and
// the next one the walk will meet.
static PackOverlap *overlaps;
static std::size_t overlap_count;
static std::size_t next_overlap;

// Where the data of the members that could be written lies. Only those
// take part, and an empty one overlaps nothing: what is remembered is 12
// bytes per member while looking, and 8 per overlap found.
static PackSpan *spans;
static std::size_t span_count, span_capacity;

static bool Inside(const PackArchive *archive, const PackEntry &entry)
{
	return entry.position >= 0 && entry.length >= 0 &&
	       static_cast<long long>(entry.position) + entry.length <= archive->file_length;
}

// The entries found changed when their data was noted, in order: they are
// skipped when their turn comes, also should they change back, as their
// data was never compared with the others'.
static std::int32_t *changed;
static std::size_t changed_count, changed_capacity;

// True when the entry, read again, is the one the survey read: the file
// may be rewritten while it is read, and what was found of names and data
// holds only for the entries found.
static bool Surveyed(const PackEntry &entry, std::int32_t index)
{
	return SurveyedEntry(&names, entry, index) &&
	       !std::binary_search(changed, changed + changed_count, index);
}

void NoteData(const PackArchive *archive, const PackEntry &entry, std::int32_t index)
{
	if (!Surveyed(entry, index)) {
		changed = static_cast<std::int32_t *>(
		    RoomForOne(changed, changed_count, &changed_capacity, sizeof(*changed)));
		changed[changed_count++] = index;
		return;
	}
	// A later member of an earlier one's name is never written: its data
	// takes nothing from the first's.
	if (entry.length == 0 || !Inside(archive, entry) ||
	    std::binary_search(names.repeated, names.repeated + names.repeated_count, index))
		return;
	spans =
	    static_cast<PackSpan *>(RoomForOne(spans, span_count, &span_capacity, sizeof(*spans)));
	spans[span_count++] = {entry.position, entry.length, index};
}

// One walk over the members whose names could be written, noting where
// their data lies unless overlaps are allowed, and for a test run the
// crossings among their names.
static void NoteDataAndCrossings(const PackArchive *archive, bool test)
{
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		if (!SafeNameAt(names, index))
			return;
		if (!allow_overlap)
			NoteData(archive, entry, index);
		if (test)
			MarkCrossingsOf(entry);
	});
}

void SurveyArchive(const PackArchive *archive)
{
	SeedPackNameHash(UnforeseeableNumber());
	// A test run's model of the target looks names up among the keys,
	// as they are and alike whatever their case.
	bool test = mode == Mode::TEST;
	SurveyPackNames(archive, test, &names);
	PackNameKey *folded_keys = nullptr;
	std::size_t folded_count = 0;
	if (mode != Mode::STDOUT)
		FindCaseTwins(archive, test ? &folded_keys : nullptr, &folded_count);
	if (test)
		StartCrossings(archive, names, folded_keys, folded_count);
	if (test || !allow_overlap)
		NoteDataAndCrossings(archive, test);
	if (test)
		FinishCrossings(names);
	if (allow_overlap)
		return;
	overlaps = FindOverlappingData(spans, span_count, &overlap_count);
	std::free(spans);
}

// True when an earlier member has the entry's name; entries come in order.
static bool Repeated(std::int32_t index)
{
	while (next_repeated < names.repeated_count && names.repeated[next_repeated] < index)
		next_repeated++;
	return next_repeated < names.repeated_count && names.repeated[next_repeated] == index;
}

// The member the entry's data overlaps, or -1; entries come in order.
static std::int32_t OverlappedMember(std::int32_t index)
{
	while (next_overlap < overlap_count && overlaps[next_overlap].index < index)
		next_overlap++;
	if (next_overlap < overlap_count && overlaps[next_overlap].index == index)
		return overlaps[next_overlap].other;
	return -1;
}

bool Extractable(const PackArchive *archive, std::int32_t index, const PackEntry &entry)
{
	// Asked again of a name about to be written: the file may have changed
	// since the survey read it. A test run writes nothing.
	const char *problem =
	    mode == Mode::TEST && SafeNameAt(names, index) ? nullptr : CheckMemberName(entry.name);
	std::int32_t other = -1;
	if (!Surveyed(entry, index)) {
		SkipBecause(entry.name, "the archive changed while it was read");
	} else if (problem != nullptr) {
		char reason[REASON_SIZE] = "unsafe name (";
		BoundedAppend(reason, problem, sizeof(reason));
		BoundedAppend(reason, ")", sizeof(reason));
		SkipBecause(entry.name, reason);
	} else if (Repeated(index)) {
		SkipBecause(entry.name,
		            "same name as an earlier member (only the first is extracted)");
	} else if (!Inside(archive, entry)) {
		Skip(entry.name, "data outside the archive (offset %d, length %d, file %lld bytes)",
		     entry.position, entry.length, static_cast<long long>(archive->file_length));
	} else if (!allow_overlap && (other = OverlappedMember(index)) != -1) {
		// Only the index was kept: the name is read again.
		PackEntry overlapped = ReadPackEntryOrDie(archive, other);
		char shown[PACK_NAME_LENGTH + 1];
		Skip(entry.name, "its data overlaps %s's",
		     ShownName(overlapped.name, shown, stderr));
	} else {
		return true;
	}
	return false;
}
