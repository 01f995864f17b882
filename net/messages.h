// What the network programs put on the wire and accept from it.
//
// Every datagram is a frame: one frame byte, then either the message itself
// (STORED_FRAME) or a Huffman bit stream that expands to it. Messages to and
// from game servers, and the master's list reply, open with OOB_HEADER.
#pragma once

#include <cstddef>
#include <cstdint>

// Frame byte of the stored form; any other value counts unused bits.
constexpr std::uint8_t STORED_FRAME = 0xFF;

// Opens every connectionless message but the list query.
constexpr std::uint8_t OOB_HEADER[4] = {0xFF, 0xFF, 0xFF, 0xFF};

// Kind bytes after the header (the list query has no header).
constexpr std::uint8_t KIND_LIST_QUERY = 'c';
constexpr std::uint8_t KIND_LIST_REPLY = 'd';
constexpr std::uint8_t KIND_PRINT = 'n';

// Keyword of a remote command request: OOB_HEADER, "rcon ", password[, " " command], 0.
constexpr char RCON_KEYWORD[] = "rcon";

// The whole list query datagram, always stored.
constexpr std::uint8_t MSG_LIST_QUERY[3] = {STORED_FRAME, KIND_LIST_QUERY, 0x00};

// List reply: FF, OOB_HEADER, 'd', '\n', then 6-byte entries (address, big-endian port).
constexpr int LIST_REPLY_HEADER_LENGTH = 7;
constexpr int LIST_ENTRY_LENGTH = 6;

// A print message carries its text from this offset, up to a zero byte.
constexpr int PRINT_TEXT_OFFSET = 5;

// Largest expanded message a game server sends.
constexpr int MAX_MESSAGE_LENGTH = 2560;

struct ListEntry {
	std::uint8_t address[4];
	std::uint16_t port;
};

// Number of complete entries of a stored list reply of `length` bytes, or -1
// when the datagram is not one (a datagram shorter than the header never is).
int CheckListReply(const std::uint8_t *datagram, int length);
bool ListReplyHasPartialEntry(int length);
ListEntry ListReplyEntry(const std::uint8_t *datagram, int index);
// Writes a list reply's header at `datagram`; returns its length
// (LIST_REPLY_HEADER_LENGTH).
int WriteListReplyHeader(std::uint8_t *datagram);
// Writes entry `index` of a list reply, as ListReplyEntry reads it back.
void WriteListReplyEntry(std::uint8_t *datagram, int index, const ListEntry &entry);

// True when the expanded message is a print message (OOB_HEADER, 'n').
bool CheckPrintMessage(const std::uint8_t *message, int length);
// Length of its text: from PRINT_TEXT_OFFSET to the first zero or the end.
int PrintTextLength(const std::uint8_t *message, int length);
// Writes a print message holding `text` (cut to fit) and its zero into
// `message` of `capacity` bytes (more than PRINT_TEXT_OFFSET); returns its length.
int WritePrintMessage(std::uint8_t *message, int capacity, const char *text);

// Writes `message` into `frame` in the stored form; returns the frame length
// (length + 1). `frame` holds length + 1 bytes.
int WriteStoredFrame(const std::uint8_t *message, int length, std::uint8_t *frame);

// Writes OOB_HEADER and "rcon " at `message`; returns the bytes written (9).
int WriteRconPrefix(std::uint8_t *message);
constexpr int RCON_PREFIX_LENGTH = 9;
// False for a password that holds a blank or a control character: the
// server splits the request at blanks, so its tail would run as a command,
// and no server's password can hold one.
bool SendablePassword(const char *password, std::size_t length);
constexpr char PASSWORD_NOT_SENDABLE[] =
    "Password holds a blank or a control character: nothing sent";
