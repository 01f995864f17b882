// libedit loaded at run time by a dynamically linked zqterm, when a terminal
// asks for editing, so that no other run pays for loading it (and libtinfo
// with it), and a system without it still runs zqterm.
#include <dlfcn.h>

#include "libedit.h"

LibeditEntries libedit;

// Sets `entry` to the library's function `name`; false when it has none.
template <typename Function> static bool FindEntry(void *library, const char *name, Function &entry)
{
	entry = reinterpret_cast<Function>(dlsym(library, name));
	return entry != nullptr;
}

// Lines are then read plainly, as where the build has no libedit, without a
// word at every start.
bool LoadLibedit()
{
	static const char *const NAMES[] = {
	    "libedit.so.2",
#ifdef ZQ_LIBEDIT_FOUND
	    ZQ_LIBEDIT_FOUND, // where the build found it
#endif
	    "libedit.so",
	};
	void *library = nullptr;
	for (const char *name : NAMES)
		if (library == nullptr)
			library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
	if (library != nullptr && FindEntry(library, "el_init", libedit.init) &&
	    FindEntry(library, "el_set", libedit.set) &&
	    FindEntry(library, "el_get", libedit.get) &&
	    FindEntry(library, "el_gets", libedit.gets) &&
	    FindEntry(library, "history_init", libedit.history_init) &&
	    FindEntry(library, "history", libedit.history) &&
	    FindEntry(library, "el_resize", libedit.resize) &&
	    FindEntry(library, "el_line", libedit.line))
		return true;
	if (library != nullptr)
		(void)dlclose(library);
	return false;
}
