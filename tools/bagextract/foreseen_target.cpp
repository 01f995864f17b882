// The target of a test run: made or opened as extraction would, and what
// the directories extraction makes let the user do.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bagextract.h"
#include "foresight.h"
#include "util.h"

int target = -1;
int target_error;

// What the user may do (R_OK, W_OK, X_OK) in a directory extraction makes:
// its mode less the umask says, or anything for the superuser.
static int made_access;

static int MadeDirectoryAccess()
{
	if (geteuid() == 0)
		return R_OK | W_OK | X_OK;
	mode_t mask = umask(0);
	(void)umask(mask);
	mode_t made_mode = NEW_DIRECTORY_MODE & ~mask;
	return ((made_mode & S_IRUSR) != 0 ? R_OK : 0) | ((made_mode & S_IWUSR) != 0 ? W_OK : 0) |
	       ((made_mode & S_IXUSR) != 0 ? X_OK : 0);
}

bool MadeAllows(int what)
{
	if ((made_access & what) == what)
		return true;
	errno = EACCES;
	return false;
}

// The target's path as it is, without the directories still to make
// (which a ".." leaves again): what can be looked at before anything is.
static char real[4096];
static std::size_t real_length;
// Directories still to make at the end of the path so far.
static int made;

// Ends the program as making one directory of the target's path would:
// `path` up to it (as the message names it), `component` its last part.
static void JudgeTargetStep(const char *path, const char *component)
{
	if (component[0] == 0)
		return;
	bool up = std::strcmp(component, "..") == 0;
	bool name = !up && std::strcmp(component, ".") != 0;
	if (made > 0) {
		// Looked up in a directory just made, or made there.
		if (!MadeAllows(name ? W_OK | X_OK : X_OK))
			ErrorExit("Unable to create directory %s: %s", path, std::strerror(errno));
		made += up ? -1 : name ? 1 : 0;
		return;
	}
	std::size_t before = real_length;
	if (real_length > 0 && real[real_length - 1] != '/')
		real[real_length++] = '/';
	real_length += BoundedCopy(real + real_length, component, sizeof(real) - real_length);
	struct stat info;
	if (stat(real, &info) == 0) {
		if (!S_ISDIR(info.st_mode))
			ErrorExit("Unable to create directory %s: %s", path, std::strerror(EEXIST));
		return;
	}
	int error = errno;
	// A link to nowhere cannot be made into a directory.
	if (error != ENOENT || lstat(real, &info) == 0)
		ErrorExit("Unable to create directory %s: %s", path, std::strerror(error));
	// The first directory to make goes into the last that exists, which
	// must let the user add to it.
	real_length = before;
	real[real_length] = 0;
	if (faccessat(AT_FDCWD, real_length == 0 ? "." : real, W_OK | X_OK, 0) != 0)
		ErrorExit("Unable to create directory %s: %s", path, std::strerror(errno));
	made = 1;
}

void JudgeTarget()
{
	made_access = MadeDirectoryAccess();
	static char path[sizeof(real)];
	if (FormatBounded(path, sizeof(path), "%s/", target_path) >= static_cast<int>(sizeof(path)))
		ErrorExit("Directory name too long: %.64s...", target_path);
	real_length = 0;
	if (path[0] == '/')
		real[real_length++] = '/';
	real[real_length] = 0;
	char *component = path + real_length;
	for (char *slash = component; *slash != 0; slash++) {
		if (*slash != '/')
			continue;
		*slash = 0;
		JudgeTargetStep(path, component);
		*slash = '/';
		component = slash + 1;
	}
	if (made > 0) {
		if (!MadeAllows(R_OK))
			ErrorExit("Unable to open directory %s: %s", target_path,
			          std::strerror(errno));
		if (!MadeAllows(X_OK))
			target_error = errno;
		return;
	}
	target = open(real_length == 0 ? "." : real, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (target == -1)
		ErrorExit("Unable to open directory %s: %s", target_path, std::strerror(errno));
	// Every member's way starts by looking into the target.
	if (faccessat(target, ".", X_OK, 0) != 0)
		target_error = errno;
}
