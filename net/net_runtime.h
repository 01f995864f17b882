// Runtime shared by the network programs: fatal errors, the one UDP socket,
// the server argument, address text, and the send/wait/receive steps.
#pragma once

#include <netinet/in.h>

#include <cstddef>

// An IPv4 UDP socket address as the system takes it (port and address in
// network byte order); the destination of every request.
using NetAddress = sockaddr_in;

// The versions the banners show: the master query tool's, and the one the
// two remote console tools share.
struct BannerVersion {
	int major, minor, patch;
};
constexpr BannerVersion MASTER_QUERY_VERSION = {0, 2, 3};
constexpr BannerVersion RCON_TOOLS_VERSION = {1, 2, 7};

// Default ports of the two kinds of server.
constexpr int MASTER_SERVER_PORT = 26900;
constexpr int GAME_SERVER_PORT = 26950;

// The program's one UDP socket; -1 while closed.
extern int tool_socket;

// Text of the last address formatted by AddressToText ("a.b.c.d:port").
extern char address_text[64];

// The room for the text of one message (a fatal error, a problem named on
// standard error): a line of up to 1023 characters, more than any the tools
// form from an argument they take (the longest address is 271).
constexpr std::size_t MESSAGE_TEXT_SIZE = 1024;

// Closes tool_socket, prints "\nERROR: <message>\n\n" and exits with status 1.
// The message goes to standard output, or to standard error where the
// program set fatal_errors_to_stderr (program.h).
// On a terminal (see InitTerminalText) the message is shown by the terminal rule.
[[noreturn]] void FatalError(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Socket lifetime. OpenToolSocket ends the program when the socket cannot be
// made; CloseToolSocket does nothing when no socket is open.
void OpenToolSocket(bool non_blocking);
void CloseToolSocket();

// Overwrites a secret argument in place, once it has been copied, so other
// users no longer read it from the process list.
void HideArgument(char *argument);

// What is wrong with a server argument.
enum ServerArgumentProblem {
	ARGUMENT_OK,
	ARGUMENT_BAD_PORT,   // a colon without a port from 1 to 65535 after it
	ARGUMENT_TOO_LONG,   // a host longer than any name
	ARGUMENT_UNRESOLVED, // no such name, or a malformed or broadcast address
};

// Turns "<address>[:port]" into a socket address, the whole argument used:
// a host starting with a digit must be a dotted quad, one starting with '-'
// is refused, any other is looked up; after a colon must come a port from 1
// to 65535 in at most five digits. No colon: `default_port`. The port is
// checked before any look-up.
ServerArgumentProblem ReadServerArgument(const char *argument, int default_port,
                                         NetAddress *address);
// The same rules with nothing looked up: ARGUMENT_OK for a name that may
// resolve.
ServerArgumentProblem CheckServerArgument(const char *argument);
// The message that names `argument` and its problem, into `text`.
void DescribeServerArgumentProblem(ServerArgumentProblem problem, const char *argument, char *text,
                                   std::size_t size);
// Ends the program with the fatal error that names `argument` and its problem.
[[noreturn]] void ServerArgumentError(ServerArgumentProblem problem, const char *argument);
// ReadServerArgument that ends the program on a problem.
NetAddress ParseServerArgument(const char *argument, int default_port);
const char *AddressToText(const NetAddress &address);

// One datagram out of `socket` to `to`; ends the program unless every byte
// was sent.
void SendDatagramFrom(int socket, const NetAddress &to, const void *bytes, std::size_t length);
// The same out of tool_socket.
void SendDatagram(const NetAddress &to, const void *bytes, std::size_t length);
// A tool's request to its server: SendDatagram to that server.
void SendToServer(const NetAddress &address, const void *bytes, std::size_t length);

// A point in time on the monotonic clock, in microseconds.
using Deadline = long long;
Deadline DeadlineAfter(long seconds, long microseconds);

// True when a datagram can be read before the deadline; false once it has
// passed, or on error. A wait that goes on after a dropped datagram keeps
// its deadline, so strangers cannot stretch it.
bool WaitReadableUntil(Deadline deadline);
// The same with a deadline that starts now.
bool WaitReadable(long seconds, long microseconds);

enum ReceiveStatus {
	RECEIVED,     // a datagram from the server; length holds its size
	NOTHING,      // the socket had no datagram waiting
	OTHER_SENDER, // a datagram from another address was dropped
};

struct ReceiveResult {
	ReceiveStatus status;
	int length;
};

// One receive on tool_socket from whoever sent the datagram: NOTHING, or
// RECEIVED with its sender; a length of `capacity` means it may have been
// cut. Ends the program on a receive error.
ReceiveResult ReceiveFromAnyone(unsigned char *buffer, std::size_t capacity, NetAddress *sender);
// True when both are the same address and port.
bool SameAddress(const NetAddress &a, const NetAddress &b);
// One receive on tool_socket. A datagram from another address is dropped
// before its size is looked at. Ends the program on a receive error or on a
// datagram from the server that fills the whole buffer (it may have been cut).
ReceiveResult ReceiveFromServer(const NetAddress &address, unsigned char *buffer,
                                std::size_t capacity);
