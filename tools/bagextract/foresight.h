// What the parts of a test run's foresight share: the crossings of
// members, the target, and the judgement of each member.
#pragma once

#include <cstddef>

// What a path below the target is, or will be once the members before the
// current one are written.
enum class PathState : unsigned char { UNKNOWN, MISSING, DIRECTORY, REGULAR, LINK, OTHER, DENIED };

// How many bytes the two names share at their start.
inline std::size_t CommonLength(const char *one, const char *other)
{
	std::size_t length = 0;
	while (one[length] != 0 && one[length] == other[length])
		length++;
	return length;
}

// The state the members before left at the crossing named by the first
// `length` bytes of `name`; nothing when those name none.
PathState *FindCrossing(const char *name, std::size_t length);

// The target directory, opened by JudgeTarget when it exists; -1 when
// extraction would make it.
extern int target;
// Why no member can be written below the target (0: none can't).
extern int target_error;

// Ends the program as making the target would, or opens it when it is
// there; a target to make is opened by every member's way.
void JudgeTarget();

// True when a directory extraction makes lets the user do `what` (R_OK,
// W_OK, X_OK, as in access(2)); EACCES when not.
bool MadeAllows(int what);
