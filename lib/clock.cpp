// Wall-clock time.
#include <sys/time.h>

#include "util.h"

// Gives seconds since the Unix epoch, with microseconds as the fraction.
double WallClockSeconds()
{
	timeval now;
	gettimeofday(&now, nullptr);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1000000.0;
}
