// The servers a run's arguments stand for, and the one-or-several rule.
#include "server_list.h"

#include <cstdio>

#include "format_bounded.h"

// Only the first listed_server_count slots are in use. A slot's address_text may point into its
// own entry_address, so a copied slot would still point at the old one.
ListedServer listed_servers[MOST_NAMED_SERVERS];
int listed_server_count;
bool listed_failed;

static NamedServer named[MOST_NAMED_SERVERS];

// Adds a server as given, to be read once all are known.
static ListedServer &Add(const char *label)
{
	// FindNamedServers limits a single call; this limits the sum over all arguments.
	if (listed_server_count == MOST_NAMED_SERVERS)
		FatalError("More than %d servers", MOST_NAMED_SERVERS);
	ListedServer &server = listed_servers[listed_server_count++];
	server = ListedServer{};
	(void)FormatBounded(server.label, sizeof(server.label), "%s", label);
	return server;
}

void ListServers(char *const *arguments, int count, int default_port)
{
	listed_server_count = 0;
	for (int i = 0; i < count; i++) {
		if (!NamesServer(arguments[i])) {
			// Points at the argument itself, which must outlive the list; the label is a copy that
			// may be cut.
			Add(arguments[i]).address_text = arguments[i];
			continue;
		}
		// One name a call keeps the arguments' order. Duplicates are dropped only within a call,
		// so a server reached through two arguments is listed twice.
		int found = FindNamedServers(arguments + i, 1, named);
		for (int n = 0; n < found; n++) {
			ListedServer &server = Add(named[n].name);
			(void)FormatBounded(server.entry_address, sizeof(server.entry_address),
			                    "%s", named[n].address);
			server.address_text = server.entry_address;
			(void)FormatBounded(server.password, sizeof(server.password), "%s",
			                    named[n].password);
			ForgetPassword(named[n]);
		}
	}
	// Addresses are read only now, since whether a bad one ends the program depends on the final
	// count.
	for (int i = 0; i < listed_server_count; i++) {
		ListedServer &server = listed_servers[i];
		ServerArgumentProblem problem =
		    ReadServerArgument(server.address_text, default_port, &server.address);
		server.reachable = problem == ARGUMENT_OK;
		if (server.reachable)
			continue;
		if (listed_server_count == 1)
			ServerArgumentError(problem, server.address_text);
		DescribeServerArgumentProblem(problem, server.address_text, server.problem,
		                              sizeof(server.problem));
	}
}

const char *LabelOf(const ListedServer &server)
{
	return listed_server_count > 1 ? server.label : nullptr;
}

void ServerFails(const ListedServer &server, const char *problem)
{
	// FatalError does not return, so what follows runs only when there are several servers.
	if (listed_server_count == 1)
		FatalError("%s", problem);
	(void)std::fflush(stdout);
	(void)std::fprintf(stderr, "%s: %s\n", server.label, problem);
	listed_failed = true;
}

const char *PasswordFor(const ListedServer &server, const char *shared)
{
	// Once ForgetListedPasswords has run, this gives the shared password for every server.
	return server.password[0] != 0 ? server.password : shared;
}

void ForgetListedPasswords()
{
	// Goes through all slots, used or not; volatile keeps the stores from being optimised away.
	for (ListedServer &server : listed_servers)
		for (volatile char *at = server.password; at < server.password + PASSWORD_SIZE;
		     at++)
			*at = 0;
}
