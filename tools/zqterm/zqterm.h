// zqterm's parts: the command line, signals and waits, the terminal's modes,
// the replies and the command runner, and the session.
#pragma once

#include <cstddef>
#include <cstdio>

#include "huffman.h"
#include "messages.h"
#include "net_runtime.h"

// ---- The buffers (replies.cpp).
// Prefix (OOB_HEADER, "rcon ", password, space), then the current line and its zero.
extern unsigned char command[256];
// Outgoing frame, then each incoming datagram: at least the frame of a whole
// command (its bit stream before the stored choice) and a received datagram.
extern unsigned char frame[65536];
static_assert(sizeof(frame) >= HuffFrameCapacity(sizeof(command)));
static_assert(sizeof(frame) > MAX_MESSAGE_LENGTH);

// ---- The command line (options.cpp).
// The commands given with -c, in order. With any, the program runs them in
// place of the session.
extern char **given_commands;
extern int given_command_count;
// -q: a session whose standard output holds the replies only.
extern bool quiet;
// With -c or -q: standard output holds the replies only, and a refused
// password or a reply without end ends the run.
extern bool replies_only;
// -w: the quiet gap after a reply datagram that completes the reply.
extern long wait_ms;
// -t: how long a command waits for its first reply.
extern long timeout_seconds;
// --max-time: how long a command's replies may go on in all, with -c or -q.
extern long max_seconds;
// Where texts that are not replies go: standard output in the session,
// standard error with -c or -q.
extern std::FILE *notes;
// The name the program was started by, terminal-safe.
extern const char *program_name;
// The address, and the password (null when left out).
extern char *address_argument;
extern char *password_argument;
// The @names given in place of the address, and their count (0 for none).
extern char **named_servers;
extern int named_count;

// Reads the options, which come before the address (an address never starts
// with '-', and a password may), and the address and password after them.
// -h, --help and --version end the program; so does a usage error.
void ReadArguments(int argc, char **argv);

// ---- The password (password.cpp).
// Writes the prefix of every request with `password` into `command`, when it
// leaves room for at least one character of a command; returns its length.
// Ends the program on a password that no server could take.
std::size_t WritePrefix(const char *password);
// Ends the program when the prefix leaves no room for a command.
void CheckPrefixLength(std::size_t prefix_length);
// When it is not on the command line:
// The controlling terminal to ask for the password on, opened by
// ReadArguments when neither the command line nor the environment gives it;
// -1 otherwise.
extern int password_terminal;
// True when ZQ_RCON_PASSWORD is set and not empty.
bool HasEnvironmentPassword();
// Copies ZQ_RCON_PASSWORD into `password` (of `size` bytes, cut to fit).
void PasswordFromEnvironment(char *password, std::size_t size);
// Opens the controlling terminal; -1 when the program has none.
int OpenPasswordTerminal();
// Asks for the password on `terminal` with echo off, reads it into
// `password` (cut to fit `size` bytes), puts the terminal's modes back and
// closes it; an interrupt meanwhile ends the program with the modes back, and
// the end of input (Ctrl-D) ends it with status 1.
void PromptPassword(int terminal, char *password, std::size_t size);
// Draws the prompt for the password again, while it is asked for (after the
// program was stopped and continued). Async-signal-safe.
void RedrawPasswordPrompt();

// ---- Signals and waits (signals.cpp), the only place that handles signals.
// Makes SIGINT and SIGTERM end the program, at once inside a wait and at the
// next wait otherwise.
void CatchSignals();
// Once a terminal's modes are to change (KeepTerminalModes): every other
// signal that ends a process ends it with the terminal's modes put back; a
// stop (Ctrl-Z) stops this process alone, with the terminal as found, and
// the line drawn again when it goes on; and a new window size fits the line
// to it. A run that changes no mode sets up none of this.
void CatchTerminalSignals();
// Flushes what was printed and marks the start of a blocking wait; ends the
// program when an interrupt came since the last wait.
void BeginWait();
void EndWait();
// Ends the program the way an interrupt does. Async-signal-safe.
[[noreturn]] void Quit();
// Ends a run after its output: writes `last_words` (or nothing, for null),
// closes the socket, and exits with status 1 when the run failed or anything
// printed could not be written, 0 otherwise.
[[noreturn]] void ExitAfterReplies(const char *last_words);

// ---- The terminal's modes (terminal_modes.cpp).
// Keeps the modes of the terminal on `descriptor` for RestoreTerminal;
// false when it is no terminal.
bool KeepTerminalModes(int descriptor);
// Puts the terminal back in the modes kept, in case the program ends while
// they are changed (in the middle of an edited line, or of the password).
// Async-signal-safe; does nothing when none were kept.
void RestoreTerminal();
// Between edited lines: keys typed while replies are awaited are neither
// shown nor taken as lines by the terminal, but kept for the editor, which
// reads them at the next prompt as if typed there.
void HoldTypeAhead();
// Puts the modes back and forgets them, before the terminal is closed.
void ReleaseTerminal();
// When the program stops: keeps the modes in force and puts back those
// found. Async-signal-safe.
void SuspendTerminal();
// When it goes on in the foreground: the modes it had again; false when
// there were none to put back. Async-signal-safe.
bool ResumeTerminal();

// ---- Replies and the command runner (replies.cpp).
// Set when a command got no answer, a line was refused, or the server
// refused the password; scripts see it in the exit status.
extern bool run_failed;
// Set when nothing more is to be sent to this server: it refused the
// password or broke the rules, or its replies went on without end (with -c
// or -q).
extern bool server_done;
// With several servers, the name of the one the commands go to, which
// opens each line of its replies and of the notes about it; null with one.
extern const char *server_label;
// Prints a note (on standard output in the session, standard error with -c
// or -q), after the server's name where there are several.
void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The game server, the one sender whose datagrams are taken.
extern NetAddress server;
// Sends the command line held in `command` (the prefix of `prefix_length`
// bytes, the line and its zero: `message_length` bytes), with -c and -q
// followed by the end marker, and prints the replies, after what came late.
void SendCommand(std::size_t prefix_length, std::size_t message_length);
// Before the commands go to a server: it is not done, and with -c and -q
// gets the end marker unless --no-marker was given.
void StartServer();
// Prints what the server sent since its replies last ended (a reply's late
// part, or anything sent unasked), at most LATE_REPLIES_AT_ONCE datagrams;
// calls `before_first`, when given, before the first line is printed.
void PrintLateReplies(void (*before_first)());
constexpr int LATE_REPLIES_AT_ONCE = 64;
// Takes a command line of `length` bytes (or a LINE_ code of line_input.h)
// after the prefix of `prefix_length` bytes in `command`, zero-ended; false,
// with the refusal told, for a line that is too long or holds a zero byte,
// and for an empty or blank one, none of which is sent.
bool TakeLine(const char *text, int length, std::size_t prefix_length);
// Sends the command in `command`, and with the end marker in use the
// marker's request after it; returns the marker's number, or -1.
long SendRequests(std::size_t prefix_length, std::size_t message_length);
// Takes the datagram of `length` bytes in `frame`: prints its text, or acts
// on a refused password or a datagram that breaks the rules. An end marker's
// answer at its end is not printed: returns its number, or -1 for none.
long TakeDatagram(int length);
// The ends of a command's wait: no first reply within the time-out, no
// marker's answer within it after a reply (the server gets no marker
// again), replies past --max-time.
void NoFirstReply();
void MarkerUnanswered();
void RepliesWithoutEnd();
// Whether the server's commands are followed by the end marker.
extern bool marker_in_use;
// Reply text held back for one server of several while the servers given
// before it answer; null while replies are printed as they come.
struct HeldReplies {
	char *text; // HELD_REPLIES_LIMIT bytes once any is held
	std::size_t length;
};
// 64 KiB for each server: a few hundred lines of the longest replies.
constexpr std::size_t HELD_REPLIES_LIMIT = std::size_t{64} * 1024;
extern HeldReplies *held_replies;
// The commands given with -c, one a call, as ReadCommandLine gives lines:
// END_OF_INPUT after the last.
int NextGivenCommand(char *line, int limit);

// ---- The session (session.cpp).
// Prompts for command lines and sends each, until the end of input or an
// interrupt.
[[noreturn]] void RunSession(std::size_t prefix_length);
// Takes command lines from `next_line` (the commands of -c, or lines read
// as ReadCommandLine reads them) and sends each, each after the replies to
// the one before, until they end or the server is done; a failed read ends
// the program.
void RunCommandLines(std::size_t prefix_length, int (*next_line)(char *line, int limit));

// ---- The end marker of -c and -q (end_marker.cpp).
// False with --no-marker: replies end after the quiet gap, as in a session.
extern bool end_marker;
// Makes this run's word, once, before the first command.
void MakeMarkerWord();
// Writes the marker's request number `number` into `message` (`capacity`
// bytes, room for the prefix and 40 more): the first `prefix_length` bytes
// of `command`, "echo ", the word and its zero. Returns its length.
std::size_t WriteMarkerRequest(unsigned char *message, std::size_t capacity,
                               std::size_t prefix_length, long number);
// When the last line of `text` is a marker's answer of this run: its number,
// with the offset of that line in `line_start`; -1 otherwise.
long MarkerIn(const char *text, int length, int *line_start);

// ---- Servers by name (named_servers.cpp).
// Runs the commands on the server that the @names given stand for (or the
// session), or on each of the several they stand for at once, then ends.
[[noreturn]] void RunNamedServers();

// ---- Several servers at once (fleet.cpp).
// Adds a server, with the prefix of its requests now in `command`, or one
// that cannot be reached (told already), in the order given.
void AddToFleet(const char *label, const NetAddress &address, std::size_t prefix_length);
void AddFailedToFleet(const char *label);
// Sends each server the commands of -c, or the lines of standard input with
// -q, all at once, and prints each server's replies as one block, in the
// order the servers were given; then ends.
[[noreturn]] void RunFleet();
