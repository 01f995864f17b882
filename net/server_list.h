// The servers a run's arguments stand for, in their order: each argument an
// address, or an @name of the servers file (a group standing for its
// members), each server with its label, its address and its entry's
// password; and the rule for one server or several: one that cannot be
// served ends a run on one server, and with several is named on standard
// error after its label while the others are still served, the run then
// failing.
#pragma once

#include "net_runtime.h"
#include "servers.h"

struct ListedServer {
	// The name of its entry, or the argument as given: past the longest
	// address, so that one refused as too long shows that it is.
	char label[ADDRESS_TEXT_SIZE + 8];
	const char *address_text;              // <address>[:port], whole as given
	char entry_address[ADDRESS_TEXT_SIZE]; // an entry's, which address_text names
	char password[PASSWORD_SIZE];          // its entry's; "" for none
	NetAddress address;
	bool reachable;                  // the address reads and resolves
	char problem[MESSAGE_TEXT_SIZE]; // why it does not
};

extern ListedServer listed_servers[MOST_NAMED_SERVERS];
extern int listed_server_count;
// Set once a server of several has failed: the run ends with status 1.
extern bool listed_failed;

// Lists the servers of the arguments (each address read with
// `default_port`), wiping the passwords of the entries not kept. With one
// server a bad address ends the program; with several it is that server's
// problem.
void ListServers(char *const *arguments, int count, int default_port);

// The label that opens each line about `server`: null when it is the only one.
const char *LabelOf(const ListedServer &server);

// A server that cannot be served: with one, `problem` ends the program as
// a fatal error; with several, "<label>: <problem>" goes to standard error
// (after what was printed before it) and listed_failed is set.
void ServerFails(const ListedServer &server, const char *problem);

// The password for `server`: its entry's, else `shared` (from the command
// line, ZQ_RCON_PASSWORD or the prompt).
const char *PasswordFor(const ListedServer &server, const char *shared);

// Wipes every listed password, once the requests are built.
void ForgetListedPasswords();
