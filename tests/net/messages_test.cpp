/*
 * Feeds hand-built datagrams to the list reply and print message parsers, then feeds the parsers
 * what the matching writers produce. The parsing tests and hex dumps fix the byte layout on their
 * own, so the round trips show that writer and parser agree on that layout and not merely with
 * each other. Lengths are passed apart from the buffers, which lets one buffer stand for several
 * truncated arrivals.
 */
#include <gtest/gtest.h>

#include "messages.h"
#include "udp_peer.h"

// Appends filler bytes 1, 2, 3 and so on after the seven header bytes. The checks that use it
// judge by length, so the filler values carry no meaning.
static Bytes ListReply(int extra_bytes)
{
	Bytes reply = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n'};
	for (int i = 0; i < extra_bytes; i++)
		reply.push_back(static_cast<std::uint8_t>(i + 1));
	return reply;
}

TEST(ListReply, CountsCompleteEntriesOnly)
{
	struct Case {
		int length;
		int entries;
		bool partial;
	};
	// An entry takes six bytes after the header: 15 - 7 = 8 bytes hold one entry and two bytes of
	// a second.
	const Case cases[] = {{7, 0, false}, {10, 0, true},  {13, 1, false},
	                      {15, 1, true}, {19, 2, false}, {21, 2, true}};
	for (const Case &c : cases) {
		Bytes reply = ListReply(c.length - 7);
		EXPECT_EQ(CheckListReply(reply.data(), c.length), c.entries) << c.length;
		EXPECT_EQ(ListReplyHasPartialEntry(c.length), c.partial) << c.length;
	}
}

TEST(ListReply, RejectsWrongOrShortHeaders)
{
	// One 0xFF short, so the kind byte sits where the fifth 0xFF belongs.
	Bytes no_frame_byte = {0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n', 0, 0};
	EXPECT_EQ(CheckListReply(no_frame_byte.data(), 8), -1);
	Bytes wrong_kind = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'e', '\n'};
	EXPECT_EQ(CheckListReply(wrong_kind.data(), 7), -1);
	// Valid header bytes in the buffer, but only six of them arrived.
	Bytes valid = ListReply(0);
	EXPECT_EQ(CheckListReply(valid.data(), 6), -1);
}

TEST(ListReply, EntriesAreAddressAndBigEndianPort)
{
	Bytes reply = ListReply(0);
	Bytes entry = {198, 51, 100, 4, 0x69, 0x14};
	reply.insert(reply.end(), entry.begin(), entry.end());
	ListEntry parsed = ListReplyEntry(reply.data(), 0);
	EXPECT_EQ(parsed.address[0], 198);
	EXPECT_EQ(parsed.address[3], 4);
	// High byte first: 0x69 * 256 + 0x14 = 26880 + 20.
	EXPECT_EQ(parsed.port, 26900);
}

TEST(PrintMessage, ChecksKindAndLengthAndFindsTheText)
{
	Bytes hello = {0xFF, 0xFF, 0xFF, 0xFF, 'n', 'h', 'i', 0, 'x'};
	EXPECT_TRUE(CheckPrintMessage(hello.data(), 9));
	EXPECT_EQ(PrintTextLength(hello.data(), 9), 2);
	EXPECT_EQ(PrintTextLength(hello.data(), 6), 1) << "text ends with the message";
	EXPECT_TRUE(CheckPrintMessage(hello.data(), 5));
	EXPECT_EQ(PrintTextLength(hello.data(), 5), 0);
	EXPECT_FALSE(CheckPrintMessage(hello.data(), 4)) << "shorter than the header";
	Bytes other = {0xFF, 0xFF, 0xFF, 0xFF, 'o'};
	EXPECT_FALSE(CheckPrintMessage(other.data(), 5));
}

TEST(ListReply, WrittenRepliesReadBack)
{
	std::uint8_t reply[LIST_REPLY_HEADER_LENGTH + 2 * LIST_ENTRY_LENGTH] = {};
	ASSERT_EQ(WriteListReplyHeader(reply), LIST_REPLY_HEADER_LENGTH);
	WriteListReplyEntry(reply, 0, {{192, 0, 2, 7}, 26950});
	WriteListReplyEntry(reply, 1, {{10, 1, 2, 3}, 0x0102});
	Bytes written(reply, reply + sizeof(reply));
	EXPECT_EQ(HexDump(written), "FF FF FF FF FF 64 0A C0 00 02 07 69 46 0A 01 02 03 01 02 ");
	ASSERT_EQ(CheckListReply(reply, sizeof(reply)), 2);
	EXPECT_EQ(ListReplyEntry(reply, 1).port, 0x0102);
}

TEST(PrintMessage, WrittenMessagesCarryTheTextCutToFit)
{
	std::uint8_t message[16];
	ASSERT_EQ(WritePrintMessage(message, sizeof(message), "hi"), 8);
	EXPECT_EQ(HexDump(Bytes(message, message + 8)), "FF FF FF FF 6E 68 69 00 ");
	// Room for ten text bytes and the zero in sixteen.
	ASSERT_EQ(WritePrintMessage(message, sizeof(message), "abcdefghijklmnop"), 16);
	EXPECT_TRUE(CheckPrintMessage(message, 16));
	EXPECT_EQ(PrintTextLength(message, 16), 10);
	EXPECT_EQ(message[15], 0);

	// The stored form puts one byte ahead of the unchanged message, so the frame needs 16 + 1
	// bytes.
	std::uint8_t frame[17];
	ASSERT_EQ(WriteStoredFrame(message, 16, frame), 17);
	EXPECT_EQ(frame[0], STORED_FRAME);
	EXPECT_EQ(Bytes(frame + 1, frame + 17), Bytes(message, message + 16));
}
