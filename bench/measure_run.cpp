// Runs a command N times with its output thrown away; prints the mean wall
// time per run and the largest peak memory of any run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
	if (argc < 3) {
		(void)std::fprintf(stderr, "Usage: %s <runs> <command> [arguments ...]\n", argv[0]);
		return 2;
	}
	int runs = static_cast<int>(std::strtol(argv[1], nullptr, 10));
	long peak_kb = 0;
	timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int i = 0; i < runs; i++) {
		pid_t pid = fork();
		if (pid == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			execv(argv[2], argv + 2);
			_exit(127);
		}
		int status;
		rusage usage;
		wait4(pid, &status, 0, &usage);
		if (usage.ru_maxrss > peak_kb)
			peak_kb = usage.ru_maxrss;
	}
	clock_gettime(CLOCK_MONOTONIC, &end);
	double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
	                 static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
	std::printf("%.1f us/run  peak %ld KiB\n", seconds / runs * 1e6, peak_kb);
	return 0;
}
