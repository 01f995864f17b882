// FAT images mounted with fusefat, unmounted however the test ends.
#include "fat_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "error_stream.h"

namespace
{

// The mounts still up, for the exit's clean-up.
std::set<std::string> &Mounted()
{
	static std::set<std::string> mounted;
	return mounted;
}

bool Shell(const std::string &command)
{
	std::string errors;
	return RunSplit("/bin/sh", {"-c", "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command}, &errors)
	           .status == 0;
}

void Unmount(const std::string &at)
{
	// A lazy unmount where something still holds it open.
	if (!Shell("fusermount -u '" + at + "' 2>/dev/null"))
		(void)Shell("fusermount -uz '" + at + "' 2>/dev/null");
	Mounted().erase(at);
}

void UnmountAll()
{
	while (!Mounted().empty())
		Unmount(*Mounted().begin());
}

} // namespace

std::string FatUnavailable()
{
	if (access("/dev/fuse", R_OK | W_OK) != 0)
		return "no usable /dev/fuse: FAT images cannot be mounted with fusefat here";
	if (!Shell("command -v mkfs.vfat >/dev/null 2>&1"))
		return "mkfs.vfat (dosfstools) is not installed";
	if (!Shell("command -v fusefat >/dev/null 2>&1 && command -v fusermount >/dev/null 2>&1"))
		return "fusefat or fusermount is not installed";
	return "";
}

// True once `fat` is a mount of its own.
static bool MountedAt(const std::string &fat, const std::string &root)
{
	struct stat mount, parent;
	return stat(fat.c_str(), &mount) == 0 && stat(root.c_str(), &parent) == 0 &&
	       mount.st_dev != parent.st_dev;
}

bool MountFatImage(const std::string &root, int kib)
{
	static bool cleanup = std::atexit(UnmountAll) == 0;
	(void)cleanup;
	std::string image = root + "/fat.img";
	std::string fat = root + "/fat";
	(void)unlink(image.c_str());
	(void)mkdir(fat.c_str(), 0755);
	// The server runs in one thread, and for a bounded time: this fusefat
	// has been seen to spin on a call, and a test must fail, not hang, when
	// it does (the calls waiting on it then fail).
	if (!Shell("mkfs.vfat -C '" + image + "' " + std::to_string(kib) + " >/dev/null 2>&1") ||
	    !Shell("setsid timeout -s KILL 300 fusefat -f -s -o rw+ '" + image + "' '" + fat +
	           "' >/dev/null 2>&1 </dev/null &"))
		return false;
	for (int tries = 0; tries < 500 && !MountedAt(fat, root); tries++)
		(void)usleep(10000);
	if (!MountedAt(fat, root))
		return false;
	Mounted().insert(fat);
	return true;
}

void UnmountFatImage(const std::string &root)
{
	Unmount(root + "/fat");
}
