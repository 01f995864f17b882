// A number nobody can foresee, for seeds.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "util.h"

std::uint64_t UnforeseeableNumber()
{
	std::uint64_t number = 0;
#ifdef SYS_getrandom
	// Called directly: not every C library has a wrapper.
	if (syscall(SYS_getrandom, &number, sizeof(number), 0) == sizeof(number))
		return number;
#endif
	// A kernel before 3.17: the clock and the process.
	timespec now{};
	(void)clock_gettime(CLOCK_REALTIME, &now);
	return static_cast<std::uint64_t>(now.tv_nsec) ^
	       static_cast<std::uint64_t>(now.tv_sec) << 20 ^
	       static_cast<std::uint64_t>(getpid()) << 44;
}
