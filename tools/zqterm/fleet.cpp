// Several servers at once: each gets the commands of -c or -q in their
// order, each after the replies to the one before, all from the one socket
// at the same time, so a fleet costs about what its slowest server costs.
// Each server's replies are printed as one block, in the order the servers
// were given, whoever answered first: the first server's as they come, the
// others' held (at most HELD_REPLIES_LIMIT bytes each) until the servers
// before them are through.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_input.h"
#include "servers.h"
#include "zqterm.h"

namespace
{

struct FleetServer {
	unsigned char prefix[sizeof(command)]; // its request's prefix, password and all
	NetAddress address;
	const char *label;
	std::size_t prefix_length;
	HeldReplies held;
	Deadline deadline, limit;
	long marker;        // the marker awaited, or -1
	int next;           // its next command
	bool done;          // nothing more to send it
	bool marker_in_use; // its commands are followed by the end marker
	bool collecting;    // awaiting the replies to its last command
	bool first;         // and none has come yet
};

// A command: its text and length, or a LINE_ code for a line refused.
struct Command {
	const char *text;
	int length;
};

} // namespace

static FleetServer fleet[MOST_NAMED_SERVERS];
static int fleet_count;
static Command *commands;
static int command_count;
// The first server whose replies are not all printed: its replies are
// printed as they come.
static int head;

// The commands of -c, or the lines of standard input with -q, read once for
// all the servers.
static void TakeCommands()
{
	int (*next_line)(char *, int) = NextGivenCommand;
	if (given_command_count == 0) {
		KeepInput();
		next_line = ReadPlainLine;
	}
	static char line[sizeof(command)];
	int room = 0;
	for (;;) {
		int length = next_line(line, static_cast<int>(sizeof(line) - 1));
		if (length == END_OF_INPUT)
			return;
		if (command_count == room) {
			room = room * 2 + 64;
			commands = static_cast<Command *>(std::realloc(
			    commands, sizeof(Command) * static_cast<std::size_t>(room)));
			if (commands == nullptr)
				FatalError("Out of memory");
		}
		char *text = nullptr;
		if (length >= 0) {
			text =
			    static_cast<char *>(std::malloc(static_cast<std::size_t>(length) + 1));
			if (text == nullptr)
				FatalError("Out of memory");
			std::memcpy(text, line, static_cast<std::size_t>(length) + 1);
		}
		commands[command_count++] = {text, length};
	}
}

// The replies, notes and state of `s` are those of the run's one server
// while one of its datagrams or commands is handled.
static void Enter(FleetServer &s)
{
	server = s.address;
	server_label = s.label;
	server_done = s.done;
	marker_in_use = s.marker_in_use;
	held_replies = &s == &fleet[head] ? nullptr : &s.held;
}

static void Leave(FleetServer &s)
{
	s.done = server_done;
	s.marker_in_use = marker_in_use;
	if (s.done)
		s.collecting = false;
}

// True once nothing more is to come from `s` for the block.
static bool Through(const FleetServer &s)
{
	return s.done || (!s.collecting && s.next == command_count);
}

// A server that shares its address with one given before it waits until
// that one is through: the replies of both come from one sender.
static bool WaitsForAnother(int index)
{
	for (int i = 0; i < index; i++)
		if (!Through(fleet[i]) && SameAddress(fleet[i].address, fleet[index].address))
			return true;
	return false;
}

// Sends `s` its next command that is not refused, if any.
static void SendNext(FleetServer &s)
{
	Enter(s);
	while (s.next < command_count) {
		const Command &c = commands[s.next++];
		std::memcpy(command, s.prefix, s.prefix_length);
		if (!TakeLine(c.text, c.length, s.prefix_length))
			continue;
		s.marker = SendRequests(s.prefix_length,
		                        s.prefix_length + static_cast<std::size_t>(c.length) + 1);
		s.collecting = true;
		s.first = true;
		s.deadline = DeadlineAfter(timeout_seconds, 0);
		s.limit = DeadlineAfter(max_seconds, 0);
		break;
	}
	Leave(s);
}

// Prints what the servers at the head hold, and moves past each that is
// through.
static void PrintHeld()
{
	while (head < fleet_count) {
		HeldReplies &held = fleet[head].held;
		if (held.length > 0) {
			(void)std::fwrite(held.text, 1, held.length, stdout);
			held.length = 0;
		}
		if (!Through(fleet[head]))
			return;
		std::free(held.text);
		held.text = nullptr;
		head++;
	}
}

// Takes one datagram, for the first server with its sender's address that
// is not through; any other is dropped.
static void TakeFleetDatagram()
{
	NetAddress sender;
	ReceiveResult received = ReceiveFromAnyone(frame, MAX_MESSAGE_LENGTH, &sender);
	if (received.status != RECEIVED)
		return;
	FleetServer *s = nullptr;
	for (int i = head; i < fleet_count && s == nullptr; i++)
		if (!Through(fleet[i]) && SameAddress(fleet[i].address, sender))
			s = &fleet[i];
	if (s == nullptr)
		return;
	Enter(*s);
	long seen = -1;
	if (static_cast<std::size_t>(received.length) == MAX_MESSAGE_LENGTH) {
		Note("Received oversized packet!\n");
		run_failed = true;
		server_done = true;
	} else {
		seen = TakeDatagram(received.length);
	}
	Leave(*s);
	if (!s->collecting)
		return; // come late, printed before its next command goes
	if (s->marker >= 0 && seen == s->marker) {
		s->collecting = false;
		return;
	}
	if (seen >= 0)
		return; // an earlier command's marker, come late
	s->first = false;
	s->deadline =
	    s->marker >= 0 ? DeadlineAfter(timeout_seconds, 0) : DeadlineAfter(0, wait_ms * 1000);
}

// Ends the waits that have run out.
static void EndWaits()
{
	Deadline now = DeadlineAfter(0, 0);
	for (int i = 0; i < fleet_count; i++) {
		FleetServer &s = fleet[i];
		if (!s.collecting || (now < s.deadline && now < s.limit))
			continue;
		Enter(s);
		if (now >= s.limit)
			RepliesWithoutEnd();
		else if (s.first)
			NoFirstReply();
		else if (s.marker >= 0)
			MarkerUnanswered();
		s.collecting = false;
		Leave(s);
	}
}

void AddToFleet(const char *label, const NetAddress &address, std::size_t prefix_length)
{
	FleetServer &s = fleet[fleet_count++];
	s = FleetServer{};
	s.label = label;
	s.address = address;
	std::memcpy(s.prefix, command, prefix_length);
	s.prefix_length = prefix_length;
	s.marker_in_use = end_marker;
	s.marker = -1;
}

void AddFailedToFleet(const char *label)
{
	FleetServer &s = fleet[fleet_count++];
	s = FleetServer{};
	s.label = label;
	s.done = true;
}

void RunFleet()
{
	TakeCommands();
	for (;;) {
		Deadline soonest = 0;
		bool waiting = false;
		for (int i = 0; i < fleet_count; i++) {
			FleetServer &s = fleet[i];
			if (!s.collecting && !s.done && !WaitsForAnother(i))
				SendNext(s);
			if (!s.collecting)
				continue;
			Deadline until = s.deadline < s.limit ? s.deadline : s.limit;
			soonest = waiting && soonest < until ? soonest : until;
			waiting = true;
		}
		PrintHeld();
		if (!waiting)
			break;
		BeginWait();
		bool ready = WaitReadableUntil(soonest);
		EndWait();
		if (ready)
			TakeFleetDatagram();
		EndWaits();
	}
	for (FleetServer &s : fleet)
		std::memset(s.prefix, 0, sizeof(s.prefix));
	std::memset(command, 0, sizeof(command));
	server_label = nullptr;
	ExitAfterReplies(nullptr);
}
