// Finding members whose name an earlier member already has, remembering per
// member a key of hash and index, never the name.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pack.h"
#include "util.h"

// Spreads every bit of `value` over the whole result (the finisher of
// SplitMix64), so that the top bits the keys keep depend on every byte.
static std::uint64_t Mixed(std::uint64_t value)
{
	value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9u;
	value = (value ^ (value >> 27)) * 0x94d049bb133111ebu;
	return value ^ (value >> 31);
}

static std::uint64_t name_hash_seed;

void SeedPackNameHash(std::uint64_t seed)
{
	name_hash_seed = seed;
}

// The two halves of the 128-bit product, folded into 64 bits: a change
// of any bit of either factor reaches most bits of the result.
static std::uint64_t Folded(std::uint64_t one, std::uint64_t other)
{
	__extension__ using Wide = unsigned __int128;
	Wide product = static_cast<Wide>(one) * other;
	return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t PackNameHash(const char *name, std::size_t length)
{
	// One multiplication per eight bytes, by a factor the seed makes.
	std::uint64_t factor = (name_hash_seed ^ 0x9e3779b97f4a7c15u) | 1;
	std::uint64_t hash = name_hash_seed ^ length;
	for (; length >= 8; name += 8, length -= 8) {
		std::uint64_t word;
		std::memcpy(&word, name, 8);
		hash = Folded(hash ^ word, factor);
	}
	std::uint64_t tail = 0;
	std::memcpy(&tail, name, length);
	return Mixed(hash ^ tail);
}

std::uint64_t PackEntryMark(const PackEntry &entry)
{
	std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::uint32_t>(entry.position))
	                         << 32 |
	                     static_cast<std::uint32_t>(entry.length);
	return Mixed(PackNameHash(entry.name, std::strlen(entry.name)) ^ Mixed(span));
}

static void SetBit(unsigned char *bits, std::int32_t index)
{
	bits[index / 8] = static_cast<unsigned char>(bits[index / 8] | 1u << (index % 8));
}

static bool Bit(const unsigned char *bits, std::int32_t index)
{
	return (bits[index / 8] >> (index % 8) & 1) != 0;
}

// One key for every entry whose name could be extracted, and a bit for it;
// the marks of every entry, by runs.
static PackNameKey *HashNames(const PackArchive *archive, std::size_t *count,
                              PackNameSurvey *survey)
{
	PackNameKey *keys = nullptr;
	std::size_t capacity = 0;
	std::size_t mark_capacity = 0;
	*count = 0;
	ForEachPackEntry(archive, [&](const PackEntry &entry, std::int32_t index) {
		std::uint64_t mark = PackEntryMark(entry);
		if (index == 0 || mark != survey->run_marks[survey->run_count - 1]) {
			SetBit(survey->run_starts, index);
			survey->run_marks = static_cast<std::uint64_t *>(
			    RoomForOne(survey->run_marks, survey->run_count, &mark_capacity,
			               sizeof(*survey->run_marks)));
			survey->run_marks[survey->run_count++] = mark;
		}
		if (CheckMemberName(entry.name) != nullptr)
			return;
		SetBit(survey->safe, index);
		keys =
		    static_cast<PackNameKey *>(RoomForOne(keys, *count, &capacity, sizeof(*keys)));
		keys[(*count)++] =
		    MakePackNameKey(PackNameHash(entry.name, std::strlen(entry.name)), index);
	});
	return keys;
}

// Sorts the keys by their hash parts, three digits of 13 bits from the
// lowest, each pass a stable spread into a second block: names of one hash
// stay in directory order, as they came, so the keys end wholly in order.
// Returns the block that holds them; the other is freed.
static PackNameKey *SortKeys(PackNameKey *keys, std::size_t count)
{
	constexpr int DIGITS = 3;
	constexpr int DIGIT_BITS = 13;
	static_assert(PACK_INDEX_BITS + DIGITS * DIGIT_BITS == 64,
	              "the digits cover the hash part");
	constexpr std::size_t VALUES = std::size_t{1} << DIGIT_BITS;
	auto digit = [](PackNameKey key, int which) {
		return static_cast<std::size_t>(key >> (PACK_INDEX_BITS + which * DIGIT_BITS)) &
		       (VALUES - 1);
	};
	// Where each value of each digit starts in the next block.
	static std::size_t start[DIGITS][VALUES + 1];
	std::memset(start, 0, sizeof(start));
	for (std::size_t i = 0; i < count; i++)
		for (int which = 0; which < DIGITS; which++)
			start[which][digit(keys[i], which) + 1]++;
	auto *other = static_cast<PackNameKey *>(SafeMalloc(count * sizeof(PackNameKey)));
	for (int which = 0; which < DIGITS; which++) {
		for (std::size_t value = 0; value < VALUES; value++)
			start[which][value + 1] += start[which][value];
		for (std::size_t i = 0; i < count; i++)
			other[start[which][digit(keys[i], which)]++] = keys[i];
		std::swap(keys, other);
	}
	std::free(other);
	return keys;
}

// Indices found so far.
static std::int32_t *repeated;
static std::size_t repeated_count, repeated_capacity;

static void AddRepeated(std::int32_t index)
{
	repeated = static_cast<std::int32_t *>(
	    RoomForOne(repeated, repeated_count, &repeated_capacity, sizeof(*repeated)));
	repeated[repeated_count++] = index;
}

// Entries of the directory read a block at a time, for the search among
// keys of one hash: they come in directory order, so a name repeated a
// million times is read in a thousand reads.
constexpr std::int32_t BLOCK_ENTRIES = 1024;
static unsigned char block[BLOCK_ENTRIES * PACK_ENTRY_LENGTH];
static std::int32_t block_first, block_count;

static PackEntry EntryInBlock(const PackArchive *archive, std::int32_t index)
{
	if (index < block_first || index >= block_first + block_count) {
		block_first = index;
		block_count = std::min(BLOCK_ENTRIES, archive->entry_count - index);
		if (ReadPackEntries(archive, block_first, block_count, block) != 0)
			DirectoryReadFailed(archive);
	}
	return PackEntryAt(block +
	                   static_cast<std::size_t>(index - block_first) * PACK_ENTRY_LENGTH);
}

// Keys of one hash, in directory order: each whose name one before it has
// repeats it. The names that differ are kept while looking: one or two,
// as the seed leaves nobody a way to make names meet.
static void FindRepeatsOfOneHash(const PackArchive *archive, const PackNameKey *keys,
                                 std::size_t count)
{
	static PackEntry *distinct;
	static std::size_t distinct_capacity;
	std::size_t distinct_count = 0;
	for (std::size_t i = 0; i < count; i++) {
		std::int32_t index = PackKeyIndex(keys[i]);
		PackEntry entry = EntryInBlock(archive, index);
		std::size_t seen = 0;
		while (seen < distinct_count && std::strcmp(distinct[seen].name, entry.name) != 0)
			seen++;
		if (seen < distinct_count) {
			AddRepeated(index);
			continue;
		}
		distinct = static_cast<PackEntry *>(
		    RoomForOne(distinct, distinct_count, &distinct_capacity, sizeof(*distinct)));
		distinct[distinct_count++] = entry;
	}
}

// Leaves out the keys of repeated entries, which are never written: a name
// is then found among the keys at once, however often it repeats.
static std::size_t FirstKeysOnly(PackNameKey *keys, std::size_t count)
{
	if (repeated_count == 0)
		return count;
	std::size_t kept = 0;
	for (std::size_t i = 0; i < count; i++)
		if (!std::binary_search(repeated, repeated + repeated_count, PackKeyIndex(keys[i])))
			keys[kept++] = keys[i];
	return kept;
}

void SurveyPackNames(const PackArchive *archive, bool keep_keys, PackNameSurvey *survey)
{
	*survey = PackNameSurvey{};
	survey->safe = static_cast<unsigned char *>(
	    SafeMalloc(static_cast<std::size_t>(archive->entry_count) / 8 + 1));
	survey->run_starts = static_cast<unsigned char *>(
	    SafeMalloc(static_cast<std::size_t>(archive->entry_count) / 8 + 1));
	std::size_t count;
	PackNameKey *keys = HashNames(archive, &count, survey);
	keys = SortKeys(keys, count);
	repeated = nullptr;
	repeated_count = repeated_capacity = 0;
	block_count = 0; // another archive may lie where the last one did
	for (std::size_t start = 0; start < count;) {
		std::size_t end = start + 1;
		while (end < count && PackKeyHash(keys[end]) == PackKeyHash(keys[start]))
			end++;
		if (end - start > 1)
			FindRepeatsOfOneHash(archive, keys + start, end - start);
		start = end;
	}
	std::sort(repeated, repeated + repeated_count);
	if (keep_keys) {
		survey->keys = keys;
		survey->key_count = FirstKeysOnly(keys, count);
	} else {
		std::free(keys);
	}
	survey->repeated = repeated;
	survey->repeated_count = repeated_count;
}

void FreePackNameSurvey(PackNameSurvey *survey)
{
	std::free(survey->repeated);
	std::free(survey->keys);
	std::free(survey->safe);
	std::free(survey->run_starts);
	std::free(survey->run_marks);
	*survey = PackNameSurvey{};
}

bool SurveyedEntry(PackNameSurvey *survey, const PackEntry &entry, std::int32_t index)
{
	// The run of entry `read_index` is `read_run`; the first entry starts
	// the first run.
	if (index < survey->read_index || survey->read_index == 0) {
		survey->read_index = 0;
		survey->read_run = 0;
	}
	for (; survey->read_index < index; survey->read_index++)
		if (Bit(survey->run_starts, survey->read_index + 1))
			survey->read_run++;
	return survey->read_run < survey->run_count &&
	       survey->run_marks[survey->read_run] == PackEntryMark(entry);
}
