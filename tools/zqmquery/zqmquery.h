// zqmquery's parts: the command line, the masters and their query, and the
// listing of what they answered.
#pragma once

#include <cstdio>

#include "messages.h"
#include "net_runtime.h"
#include "server_list.h"

// ---- The command line (options.cpp).
// -q: standard output holds one address:port a line; --json: one JSON array.
// With either, everything else (banner, notes, errors) goes to standard error.
extern bool quiet, json;
// -t: how long each try waits for the answers; -r: how many more tries.
extern long timeout_seconds, retries;
// Where the banner, the lines around the entries and the notes go.
extern std::FILE *notes;
// Reads the options, prints the banner where it goes, and returns the
// masters' arguments (room for argc) and their count; ends the program on
// a usage error, -h and --version.
int ReadQueryArguments(int argc, char **argv, char ***masters);

// ---- The masters (masters.cpp).
// As many as one run's @names may stand for.
constexpr int MOST_MASTERS = MOST_NAMED_SERVERS;
// The receive buffer: the header and 340 entries (7 + 6 x 340 = 2047 bytes)
// and one byte more, so that a datagram that fills it may have been cut.
constexpr int REPLY_CAPACITY = 2048;
static_assert(LIST_REPLY_HEADER_LENGTH + 340 * LIST_ENTRY_LENGTH + 1 == REPLY_CAPACITY);

enum class MasterState { PENDING, ANSWERED, FAILED };

struct Master {
	char label[sizeof(ListedServer::label)]; // as given, or the name of its entry
	NetAddress address;
	MasterState state;
	char problem[MESSAGE_TEXT_SIZE]; // why it failed
	int length;                      // of its reply
	bool asked;                      // the query went out (its block opens with it)
};

extern Master masters[MOST_MASTERS];
extern int master_count;
extern unsigned char replies[MOST_MASTERS][REPLY_CAPACITY];

// Fills `masters` from the arguments (addresses or @names, a group standing
// for its members), each address once, and resolves them; one that does not
// resolve has FAILED (with one master, the program ends there).
void TakeMasters(char **arguments, int count);
// Marks the master failed with `problem`; with one master, the program ends
// with it as the fatal error.
void MasterFails(Master &master, const char *problem);
// Sends the query to every master at once and takes their answers: each
// only from its master, within the time-out, the query sent again to the
// silent ones up to `retries` more times.
void QueryMasters();

// ---- The listing (listing.cpp).
// Prints each master's block in turn, or with -q the servers one a line,
// or with --json the array; the lists merged in the masters' order, each
// server once. Returns false when any master failed.
bool PrintListing();
// The "Querying master server at" line, where the block opens.
void PrintQuerying(Master &master);
