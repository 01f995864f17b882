// Building and checking the messages of the wire format.
#include "messages.h"

#include <cstring>

int CheckListReply(const std::uint8_t *datagram, int length)
{
	// The length test comes first, so the bytes up to index 6 are read only when the datagram has
	// them.
	if (length < LIST_REPLY_HEADER_LENGTH || datagram[0] != STORED_FRAME ||
	    std::memcmp(datagram + 1, OOB_HEADER, sizeof(OOB_HEADER)) != 0 ||
	    datagram[5] != KIND_LIST_REPLY || datagram[6] != '\n')
		return -1;
	// The division drops a cut-off tail: 20 bytes leave 13 after the header, which is 2 entries
	// and one byte over. A bare header gives 0, not -1.
	return (length - LIST_REPLY_HEADER_LENGTH) / LIST_ENTRY_LENGTH;
}

bool ListReplyHasPartialEntry(int length)
{
	// Means something only after CheckListReply accepted the datagram: a length of 5 gives -2 % 6,
	// which is not 0 either.
	return (length - LIST_REPLY_HEADER_LENGTH) % LIST_ENTRY_LENGTH != 0;
}

// The index is not checked here; it must be from 0 to one less than the count CheckListReply
// returned.
ListEntry ListReplyEntry(const std::uint8_t *datagram, int index)
{
	const std::uint8_t *entry = datagram + LIST_REPLY_HEADER_LENGTH +
	                            static_cast<std::ptrdiff_t>(index) * LIST_ENTRY_LENGTH;
	ListEntry result;
	std::memcpy(result.address, entry, 4);
	// High byte first: 0x69 and 0x14 give 0x6914, port 26900.
	result.port = static_cast<std::uint16_t>(entry[4] << 8 | entry[5]);
	return result;
}

int WriteListReplyHeader(std::uint8_t *datagram)
{
	datagram[0] = STORED_FRAME;
	std::memcpy(datagram + 1, OOB_HEADER, sizeof(OOB_HEADER));
	datagram[5] = KIND_LIST_REPLY;
	datagram[6] = '\n';
	return LIST_REPLY_HEADER_LENGTH;
}

void WriteListReplyEntry(std::uint8_t *datagram, int index, const ListEntry &entry)
{
	// Entry 2 fills bytes 19 to 24, so the buffer needs 7 + 6 * (index + 1) bytes.
	std::uint8_t *at = datagram + LIST_REPLY_HEADER_LENGTH +
	                   static_cast<std::ptrdiff_t>(index) * LIST_ENTRY_LENGTH;
	std::memcpy(at, entry.address, 4);
	at[4] = static_cast<std::uint8_t>(entry.port >> 8);
	at[5] = static_cast<std::uint8_t>(entry.port & 0xFF);
}

bool CheckPrintMessage(const std::uint8_t *message, int length)
{
	return length >= PRINT_TEXT_OFFSET &&
	       std::memcmp(message, OOB_HEADER, sizeof(OOB_HEADER)) == 0 &&
	       message[4] == KIND_PRINT;
}

int PrintTextLength(const std::uint8_t *message, int length)
{
	// Call only after CheckPrintMessage: a length below 5 would turn into a huge unsigned search
	// size. At exactly 5 nothing is searched and the result is 0.
	const void *end = std::memchr(message + PRINT_TEXT_OFFSET, 0,
	                              static_cast<std::size_t>(length - PRINT_TEXT_OFFSET));
	if (end == nullptr)
		return length - PRINT_TEXT_OFFSET;
	return static_cast<int>(static_cast<const std::uint8_t *>(end) - message) -
	       PRINT_TEXT_OFFSET;
}

int WriteRconPrefix(std::uint8_t *message)
{
	std::memcpy(message, OOB_HEADER, sizeof(OOB_HEADER));
	// The keyword goes on the wire without its terminator.
	std::memcpy(message + 4, RCON_KEYWORD, // NOLINT(bugprone-not-null-terminated-result)
	            sizeof(RCON_KEYWORD) - 1);
	// Four header bytes and four letters put the blank at index 8, so the password starts at index
	// 9.
	message[8] = ' ';
	return RCON_PREFIX_LENGTH;
}

int WritePrintMessage(std::uint8_t *message, int capacity, const char *text)
{
	// One byte is kept back for the zero: a capacity of 16 leaves room for 10 characters, and the
	// longest result is 16.
	std::size_t room = static_cast<std::size_t>(capacity - PRINT_TEXT_OFFSET - 1);
	std::size_t text_length = strnlen(text, room);
	std::memcpy(message, OOB_HEADER, sizeof(OOB_HEADER));
	message[4] = KIND_PRINT;
	std::memcpy(message + PRINT_TEXT_OFFSET, text, text_length);
	message[PRINT_TEXT_OFFSET + text_length] = 0;
	return PRINT_TEXT_OFFSET + static_cast<int>(text_length) + 1;
}

int WriteStoredFrame(const std::uint8_t *message, int length, std::uint8_t *frame)
{
	frame[0] = STORED_FRAME;
	// The two buffers must not overlap, as memcpy does the shift by one byte.
	std::memcpy(frame + 1, message, static_cast<std::size_t>(length));
	return length + 1;
}

bool SendablePassword(const char *password, std::size_t length)
{
	for (std::size_t i = 0; i < length; i++) {
		// Unsigned, because where char is signed a byte from 0x80 up would compare below the blank
		// and be refused.
		auto c = static_cast<unsigned char>(password[i]);
		if (c <= ' ' || c == 0x7F)
			return false;
	}
	return true;
}
