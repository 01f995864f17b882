// Servers named in the servers file: one gets the commands of -c or -q, or
// the session; several get those of -c or -q at once (fleet.cpp). Each has
// the password of its entry, or for an entry without one the password from
// the environment or the terminal.
#include <cstdio>
#include <cstring>

#include "line_input.h"
#include "program.h"
#include "server_list.h"
#include "zqterm.h"

// The password of the entries without one; room to tell one too long.
static char shared_password[sizeof(command) + 1];

// The password for the entries that have none, once: from the environment,
// else asked for at the terminal, else a usage error.
static void TakeSharedPassword()
{
	if (HasEnvironmentPassword()) {
		PasswordFromEnvironment(shared_password, sizeof(shared_password));
		return;
	}
	int terminal = OpenPasswordTerminal();
	if (terminal == -1) {
		(void)std::fprintf(
		    notes,
		    "%s: no password for a server of the servers file: add it to its "
		    "line, set ZQ_RCON_PASSWORD, or run at a terminal to be asked for "
		    "it\n",
		    program_name);
		ExitAfterOutput(1);
	}
	PromptPassword(terminal, shared_password, sizeof(shared_password));
}

void RunNamedServers()
{
	ListServers(named_servers, named_count, GAME_SERVER_PORT);
	int count = listed_server_count;
	if (count > 1 && !replies_only) {
		(void)std::fprintf(notes,
		                   "%s: %s stands for %d servers: they take their commands with "
		                   "-c or -q\n",
		                   program_name, named_servers[0], count);
		ExitAfterOutput(1);
	}
	CatchSignals();
	bool shared = false;
	for (int i = 0; i < count; i++)
		shared = shared || listed_servers[i].password[0] == 0;
	if (shared)
		TakeSharedPassword();
	// Every password is checked before anything is sent.
	for (int i = 0; i < count; i++)
		CheckPrefixLength(WritePrefix(PasswordFor(listed_servers[i], shared_password)));
	OpenToolSocket(true);
	for (int i = 0; i < count; i++) {
		const ListedServer &listed = listed_servers[i];
		if (!listed.reachable) {
			ServerFails(listed, listed.problem);
			run_failed = true;
			AddFailedToFleet(listed.label);
			continue;
		}
		std::size_t prefix_length = WritePrefix(PasswordFor(listed, shared_password));
		if (count > 1) {
			AddToFleet(listed.label, listed.address, prefix_length);
			continue;
		}
		ForgetListedPasswords();
		std::memset(shared_password, 0, sizeof(shared_password));
		server = listed.address;
		if (!replies_only)
			std::printf("Using address %s\n", AddressToText(server));
		StartServer();
		if (given_command_count == 0)
			RunSession(prefix_length);
		RunCommandLines(prefix_length, NextGivenCommand);
		ExitAfterReplies(nullptr);
	}
	ForgetListedPasswords();
	std::memset(shared_password, 0, sizeof(shared_password));
	RunFleet();
}
