// Finding members whose data shares bytes with another member's.
#include <algorithm>

#include "pack.h"
#include "util.h"

// By position, then length, then index: members of one extent come in
// directory order.
static bool SpanBefore(const PackSpan &left, const PackSpan &right)
{
	if (left.position != right.position)
		return left.position < right.position;
	if (left.length != right.length)
		return left.length < right.length;
	return left.index < right.index;
}

static std::int64_t End(const PackSpan &span)
{
	return static_cast<std::int64_t>(span.position) + span.length;
}

// In position order a member overlaps another exactly when one before it
// reaches past its start (the one reaching furthest is named), or the next
// one starts before its end.
static std::int32_t OtherMember(const PackSpan *spans, std::size_t count, std::size_t at,
                                std::int64_t furthest_end, std::int32_t furthest)
{
	if (at > 0 && furthest_end > spans[at].position)
		return furthest;
	if (at + 1 < count && spans[at + 1].position < End(spans[at]))
		return spans[at + 1].index;
	return -1;
}

PackOverlap *FindOverlappingData(PackSpan *spans, std::size_t count, std::size_t *found)
{
	// In place, inlined: a million members must not cost a second block.
	// Members are usually stored in directory order.
	auto before = [](const PackSpan &a, const PackSpan &b) { return SpanBefore(a, b); };
	if (!std::is_sorted(spans, spans + count, before))
		std::sort(spans, spans + count, before);
	// Two passes, the first to count: the result takes only the memory of
	// what was found, nothing in the usual archive.
	PackOverlap *overlaps = nullptr;
	std::size_t used = 0;
	for (int pass = 0; pass < 2; pass++) {
		std::int64_t furthest_end = 0;
		std::int32_t furthest = -1;
		for (std::size_t at = 0; at < count; at++) {
			std::int32_t other = OtherMember(spans, count, at, furthest_end, furthest);
			if (other != -1 && overlaps != nullptr)
				overlaps[used] = {spans[at].index, other};
			used += other != -1 ? 1 : 0;
			if (End(spans[at]) > furthest_end) {
				furthest_end = End(spans[at]);
				furthest = spans[at].index;
			}
		}
		if (pass == 0) {
			overlaps = static_cast<PackOverlap *>(
			    SafeMalloc((used + 1) * sizeof(PackOverlap)));
			*found = used;
			used = 0;
		}
	}
	std::sort(overlaps, overlaps + *found,
	          [](const PackOverlap &a, const PackOverlap &b) { return a.index < b.index; });
	return overlaps;
}
