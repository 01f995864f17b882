// A number nobody can foresee, for seeds.
#include <fcntl.h>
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
	int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
	if (device != -1) {
		bool read_whole = read(device, &number, sizeof(number)) == sizeof(number);
		(void)close(device);
		if (read_whole)
			return number;
	}
	timespec now{};
	(void)clock_gettime(CLOCK_REALTIME, &now);
	return static_cast<std::uint64_t>(now.tv_nsec) ^
	       static_cast<std::uint64_t>(now.tv_sec) << 20 ^
	       static_cast<std::uint64_t>(getpid()) << 44;
}
