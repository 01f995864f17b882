// The index of names: one group per name, found by hash, with the sources
// that hold it as a list, the highest first. Names are kept once each, so
// ten archives of the same hundred thousand names cost one copy of them.
#include <cstdlib>
#include <cstring>

#include "bagwhich.h"
#include "util.h"

static bool fold_case;

// The text of names and loose paths, one after another.
static char *kept;
static std::size_t kept_used, kept_capacity;

static NameGroup *groups;
static std::size_t group_count, group_capacity;
static NameHolder *holders;
static std::size_t holder_count, holder_capacity;

// Open addressing: each slot holds a group's number plus one, 0 when empty;
// the table is kept at most half full.
static std::uint32_t *slots;
static std::size_t slot_count;

static unsigned char Folded(unsigned char byte)
{
	return fold_case && byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20)
	                                               : byte;
}

static std::uint64_t HashOf(const char *name, std::size_t length)
{
	if (!fold_case)
		return PackNameHash(name, length);
	char lowered[PATH_SIZE];
	for (std::size_t i = 0; i < length; i++)
		lowered[i] = static_cast<char>(Folded(static_cast<unsigned char>(name[i])));
	return PackNameHash(lowered, length);
}

static bool SameName(const NameGroup &group, const char *name, std::size_t length)
{
	if (group.length != length)
		return false;
	const char *other = kept + group.name;
	if (!fold_case)
		return std::memcmp(other, name, length) == 0;
	for (std::size_t i = 0; i < length; i++)
		if (Folded(static_cast<unsigned char>(other[i])) !=
		    Folded(static_cast<unsigned char>(name[i])))
			return false;
	return true;
}

static std::int64_t Keep(const char *text, std::size_t length)
{
	while (kept_used + length > kept_capacity) {
		kept_capacity = kept_capacity == 0 ? std::size_t{1} << 20 : kept_capacity * 2;
		kept = static_cast<char *>(std::realloc(kept, kept_capacity));
		if (kept == nullptr)
			ErrorExit("Out of memory for %zu bytes of names", kept_capacity);
	}
	std::memcpy(kept + kept_used, text, length);
	kept_used += length;
	return static_cast<std::int64_t>(kept_used - length);
}

static void Rehash()
{
	std::size_t count = slot_count == 0 ? 1024 : slot_count * 2;
	std::free(slots);
	slots = static_cast<std::uint32_t *>(SafeMalloc(count * sizeof(*slots)));
	slot_count = count;
	for (std::size_t i = 0; i < group_count; i++) {
		std::size_t at = groups[i].hash & (count - 1);
		while (slots[at] != 0)
			at = (at + 1) & (count - 1);
		slots[at] = static_cast<std::uint32_t>(i + 1);
	}
}

void StartNameIndex(bool ignore_case)
{
	fold_case = ignore_case;
	Rehash();
}

std::int32_t FindNameGroup(const char *name, std::size_t length, bool make)
{
	std::uint64_t hash = HashOf(name, length);
	std::size_t at = hash & (slot_count - 1);
	for (; slots[at] != 0; at = (at + 1) & (slot_count - 1)) {
		const NameGroup &group = groups[slots[at] - 1];
		if (group.hash == hash && SameName(group, name, length))
			return static_cast<std::int32_t>(slots[at] - 1);
	}
	if (!make)
		return -1;
	groups = static_cast<NameGroup *>(
	    RoomForOne(groups, group_count, &group_capacity, sizeof(*groups)));
	groups[group_count] = {hash, Keep(name, length), static_cast<std::uint32_t>(length), -1, 0};
	slots[at] = static_cast<std::uint32_t>(++group_count);
	if (group_count * 2 > slot_count)
		Rehash();
	return static_cast<std::int32_t>(group_count - 1);
}

Held HoldName(std::int32_t group_index, std::int32_t source, const char *name, std::size_t length,
              bool keep)
{
	NameGroup &group = groups[group_index];
	if (group.top != -1 && holders[group.top].source == source) {
		bool first = !holders[group.top].repeated;
		holders[group.top].repeated = true;
		return first ? Held::REPEATED : Held::REPEATED_AGAIN;
	}
	holders = static_cast<NameHolder *>(
	    RoomForOne(holders, holder_count, &holder_capacity, sizeof(*holders)));
	holders[holder_count] = {source, group.top, keep ? Keep(name, length) : -1, false};
	group.top = static_cast<std::int32_t>(holder_count++);
	group.held++;
	// The highest holder's spelling is the name's: ignoring case, a name
	// matches only one of its own length.
	std::memcpy(kept + group.name, name, length);
	return Held::NEW;
}

void DropTopHolder(std::int32_t group_index)
{
	NameGroup &group = groups[group_index];
	group.top = holders[group.top].next;
	group.held--;
}

NameGroup &GroupAt(std::int32_t group)
{
	return groups[group];
}

NameHolder &HolderAt(std::int32_t holder)
{
	return holders[holder];
}

const char *KeptText(std::int64_t offset)
{
	return kept + offset;
}

std::int32_t GroupCount()
{
	return static_cast<std::int32_t>(group_count);
}
