// Servers by name: the user's servers file, read when an address is given
// as @name. One server a line, "<name> <address>[:port] [<password>]", or a
// group, "<name> @<member> @<member> ..."; blank lines and lines starting
// with '#' are left out. The tools only read it, and only for @name.
#pragma once

#include <cstddef>

// The most servers one run's @names may stand for.
constexpr int MOST_NAMED_SERVERS = 256;

struct NamedServer {
	char name[64];      // as in the file, without the '@'
	char address[272];  // <address>[:port], as in the file
	char password[256]; // "" for an entry without one
};

// Where the file is looked for: $ZQ_SERVERS, else
// $XDG_CONFIG_HOME/zqtools/servers, else ~/.config/zqtools/servers.
const char *ServersFilePath();

// The password of ZQ_RCON_PASSWORD; "" when it is not set.
const char *EnvironmentPassword();

// True for an argument that names a server ("@name").
bool NamesServer(const char *argument);

// The servers that the @names in `names` stand for, groups taken apart, in
// their order, each once; returns their count. Ends the program through
// FatalError (status 1, nothing sent) when the file cannot be read, may be
// read or written by others or belongs to someone else, has a line that does
// not read as above or a name twice, or lacks one of the names. The file's
// text is wiped from memory before this returns.
int FindNamedServers(char *const *names, int count, NamedServer *servers);

// Wipes the password of `server`, once it is in the request.
void ForgetPassword(NamedServer &server);
