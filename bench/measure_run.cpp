// Runs a command N times with its output and errors thrown away; prints the mean wall
// time per run, the mean processor time (user and system, steadier than the
// wall time on a busy machine) and the largest peak memory of any run.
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
	double cpu_seconds = 0;
	timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int i = 0; i < runs; i++) {
		pid_t pid = fork();
		if (pid == 0) {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2); // problems, one a member, are not what is measured
			execv(argv[2], argv + 2);
			_exit(127);
		}
		int status;
		rusage usage;
		wait4(pid, &status, 0, &usage);
		cpu_seconds +=
		    static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
		    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
		if (usage.ru_maxrss > peak_kb)
			peak_kb = usage.ru_maxrss;
	}
	clock_gettime(CLOCK_MONOTONIC, &end);
	double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
	                 static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
	std::printf("%.1f us/run  cpu %.1f us/run  peak %ld KiB\n", seconds / runs * 1e6,
	            cpu_seconds / runs * 1e6, peak_kb);
	return 0;
}
