// The program's registered arguments, and a search among them ignoring case.
#include "util.h"

int arg_count;
char **arg_values;

void RegisterArguments(int count, char **values)
{
	arg_count = count;
	arg_values = values;
}

int FindArgument(const char *name)
{
	for (int i = 1; i < arg_count; i++)
		if (arg_values[i] == name || NoCaseCompare(name, arg_values[i]) == 0)
			return i;
	return 0;
}
