// Servers by name: the user's servers file, read when an address is given
// as @name. One server a line, "<name> <address>[:port] [<password>]", or a
// group, "<name> @<member> @<member> ..."; blank lines and lines starting
// with '#' are left out. The tools only read it, and only for @name.
#pragma once

#include <cstddef>

// The most servers one run's @names may stand for.
constexpr int MOST_NAMED_SERVERS = 256;

// A name: 63 characters and the zero.
constexpr std::size_t NAME_SIZE = 64;
// An address as "<host>:<port>": the longest host (a DNS name has at most 253
// characters), the colon, five digits and the zero make 260, rounded up to
// a multiple of 16.
constexpr std::size_t ADDRESS_TEXT_SIZE = (std::size_t{253} + 1 + 5 + 1 + 15) / 16 * 16;
static_assert(ADDRESS_TEXT_SIZE == 272);
// A password: more than the request of at most 255 bytes has room for after
// its header and "rcon ", so that one too long is told, not cut.
constexpr std::size_t PASSWORD_SIZE = 256;

struct NamedServer {
	char name[NAME_SIZE];            // as in the file, without the '@'
	char address[ADDRESS_TEXT_SIZE]; // <address>[:port], as in the file
	char password[PASSWORD_SIZE];    // "" for an entry without one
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
// text is wiped from memory before this returns, and at each of those ends.
int FindNamedServers(char *const *names, int count, NamedServer *servers);

// Wipes the password of `server`, once it is in the request.
void ForgetPassword(NamedServer &server);
