// Reserving the standard descriptors: each closed one, and only that one,
// is opened on /dev/null.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "process.h"
#include "program.h"

TEST(StandardDescriptors, EachClosedOneIsOpenedOnDevNull)
{
	struct stat null;
	ASSERT_EQ(stat("/dev/null", &null), 0);
	for (int closed = 1; closed < 8; closed++) {
		Outcome outcome = RunInChild([&] {
			// What stays open is told apart from /dev/null by being a pipe.
			int ends[2];
			if (pipe(ends) != 0)
				_exit(10);
			for (int descriptor = 0; descriptor < 3; descriptor++)
				if ((closed & 1 << descriptor) != 0)
					(void)close(descriptor);
				else
					(void)dup2(ends[1], descriptor);
			ReserveStandardDescriptors();
			for (int descriptor = 0; descriptor < 3; descriptor++) {
				struct stat info;
				if (fstat(descriptor, &info) != 0)
					_exit(20 + descriptor);
				bool on_null =
				    info.st_rdev == null.st_rdev && S_ISCHR(info.st_mode);
				if (on_null != ((closed & 1 << descriptor) != 0))
					_exit(30 + descriptor);
			}
			_exit(0);
		});
		EXPECT_EQ(outcome.status, 0) << "closed set " << closed;
	}
}
