// libedit linked into a static zqterm.
#include "libedit.h"

LibeditEntries libedit;

bool LoadLibedit()
{
	libedit = {el_init, el_set, el_get, el_gets, history_init, history, el_resize, el_line};
	return true;
}
