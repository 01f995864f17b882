// What a file written in place of another keeps of it, once the data is
// in: the owner and group first, so that the access list never opens the
// file to the user's own group; and the mode of a new file. Only the writing in place
// (write_in_place.cpp) uses them. Each gives 0, or -1 with errno; a file
// system that keeps no modes, owners or access lists (FAT, Android's
// shared storage) refuses nothing here, since a PACK member carries none.
#pragma once

#include <sys/stat.h>

// True for the errors of a call a file system or kernel does not have
// (EPERM, ENOSYS, EOPNOTSUPP, EINVAL): what needs it takes another way.
bool CallNotHere(int error);
// Gives the open file the owner and group of the file it will replace,
// where the user may set them: root both, others a group they are in.
int KeepOwnerAndGroup(int file, const struct stat *old);
// Gives the open file the access ACL of the file `name` in `directory` that
// it will replace (none when that has none).
int KeepAccessList(int file, int directory, const char *name);
// Gives the open file the permission bits of the file it will replace; its
// group's are those of others where it has another group.
int KeepMode(int file, const struct stat *old);
// Gives the open file the mode of a new file: NEW_FILE_MODE less the umask.
int GiveNewFileMode(int file);
