#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "error_stream.h"
#include "process.h"
#include "udp_peer.h"

namespace
{

// Puts the seven-byte reply header before `entries`, whose length is not checked, so a test can
// pass a cut entry. An entry is four address bytes and a port with its high byte first: 0x69 0x46
// is 105 * 256 + 70 = 26950. With no entries the bare header is left, which the program takes as
// an empty list.
Bytes ListReply(const Bytes &entries)
{
	const std::uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n'};
	Bytes reply(sizeof(header) + entries.size());
	std::copy(std::begin(header), std::end(header), reply.begin());
	std::copy(entries.begin(), entries.end(), reply.begin() + sizeof(header));
	return reply;
}

// Two servers: 198.51.100.4:26950 and 198.51.100.9:26900.
const Bytes TWO_SERVERS = {198, 51, 100, 4, 0x69, 0x46, 198, 51, 100, 9, 0x69, 0x14};

// One run of the program and the socket it talks to. The member initializer opens `peer` before
// the constructor body runs, so the port exists when the program is told of it. The destructor
// closes the socket but does not wait for the child: a test has to call FinishProgram itself.
struct Query {
	UdpPeer peer = OpenPeer();
	Child child;
	std::string heading;

	Query()
	{
		child = StartProgram(ZQMQUERY_PATH, {PeerArgument(peer)});
		heading =
		    "ZQMASTER QUERY 0.2.3\nQuerying master server at " + PeerArgument(peer) + "\n";
	}
	~Query()
	{
		ClosePeer(peer);
	}
	// Takes the query and checks it is exactly the three-byte list query.
	void ExpectQuery()
	{
		EXPECT_EQ(HexDump(ReceiveDatagram(peer)), "FF 63 00 ");
	}
	std::string Answers()
	{
		return heading + "ZQX Servers registered at " + PeerArgument(peer) + ":";
	}
};

} // namespace

TEST(Zqmquery, PrintsCompleteEntriesOfTheReply)
{
	struct Case {
		Bytes entries;
		std::string listing; // after the "registered at" heading
	};
	// The count is the number of whole six-byte entries and a remainder adds the warning: 3 bytes
	// give 0 entries, 8 bytes give 1 entry with 2 bytes over. The warning comes before the
	// addresses.
	const Case cases[] = {
	    {{}, " NONE\n"},
	    {{1, 2, 3}, " 0 entries\nWarning: not counting truncated last entry\n"},
	    {{1, 2, 3, 4, 0x69, 0x14}, " 1 entries\n1.2.3.4:26900\n"},
	    {{1, 2, 3, 4, 0, 80, 9, 9},
	     " 1 entries\nWarning: not counting truncated last entry\n"
	     "1.2.3.4:80\n"},
	    {TWO_SERVERS, " 2 entries\n198.51.100.4:26950\n198.51.100.9:26900\n"},
	};
	for (const Case &c : cases) {
		Query query;
		query.ExpectQuery();
		Reply(query.peer, ListReply(c.entries));
		Outcome outcome = FinishProgram(query.child);
		EXPECT_EQ(outcome.output, query.Answers() + c.listing) << c.entries.size();
		EXPECT_EQ(outcome.status, 0);
	}

	Query partial; // 21 bytes: two entries and a 2-byte partial one
	partial.ExpectQuery();
	Bytes entries = TWO_SERVERS;
	entries.push_back(7);
	entries.push_back(7);
	Reply(partial.peer, ListReply(entries));
	EXPECT_EQ(FinishProgram(partial.child).output,
	          partial.Answers() + " 2 entries\nWarning: not counting truncated last entry\n"
	                              "198.51.100.4:26950\n198.51.100.9:26900\n");
}

TEST(Zqmquery, InvalidRepliesAreFatal)
{
	// Seven bytes is the shortest valid reply, as the empty list above shows. The third row has
	// that length and differs from the header just in the case of its letter.
	const Bytes cases[] = {
	    {0xFF, 0xFF, 0xFF, 0xFF, 'd', '\n', 1, 2, 3, 4, 5, 6}, // no stored-frame byte
	    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'd'},                   // six bytes: too short
	    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'D', '\n'},             // wrong kind
	    {0x00},
	};
	for (const Bytes &reply : cases) {
		Query query;
		query.ExpectQuery();
		Reply(query.peer, reply);
		Outcome outcome = FinishProgram(query.child);
		EXPECT_EQ(outcome.output, query.heading + "\nERROR: Invalid response received\n\n")
		    << HexDump(reply);
		EXPECT_EQ(outcome.status, 1);
	}
}

TEST(Zqmquery, DropsDatagramsFromOtherSenders)
{
	// The decoy is a valid reply; the real one is short. The decoy's bytes must
	// neither be printed nor make the short reply pass.
	Query query;
	query.ExpectQuery();
	UdpPeer other = OpenPeer();
	other.last_sender = query.peer.last_sender;
	Reply(other, ListReply(TWO_SERVERS));
	// The pause lets the decoy arrive first; sent together, the program might take the real reply
	// before it had seen the other one.
	usleep(50000);
	Reply(query.peer, {0xFF, 0xFF, 0xFF});
	Outcome outcome = FinishProgram(query.child);
	EXPECT_EQ(outcome.output, query.heading + "\nERROR: Invalid response received\n\n");
	EXPECT_EQ(outcome.status, 1);

	// The opposite order of good and bad: a short decoy must not end the run, and the valid reply
	// after it is still listed. This run has a socket of its own, so `other` has to be aimed
	// again.
	Query good;
	good.ExpectQuery();
	other.last_sender = good.peer.last_sender;
	Reply(other, {0xFF, 0xFF});
	usleep(50000);
	Reply(good.peer, ListReply({10, 0, 0, 1, 0x69, 0x46}));
	EXPECT_EQ(FinishProgram(good.child).output,
	          good.Answers() + " 1 entries\n10.0.0.1:26950\n");
	ClosePeer(other);
}

TEST(Zqmquery, OversizedDatagramIsFatal)
{
	Query query;
	query.ExpectQuery();
	// With the 7 header bytes this makes a datagram of exactly 2048 bytes, which already counts as
	// oversized. The header is valid, so size is the sole reason to refuse it.
	Bytes huge = ListReply(Bytes(2048 - 7, 1));
	Reply(query.peer, huge);
	Outcome outcome = FinishProgram(query.child);
	EXPECT_EQ(outcome.output, query.heading + "\nERROR: Received oversized packet!\n\n");
	EXPECT_EQ(outcome.status, 1);
}

TEST(Zqmquery, TimesOutAfterFiveSecondsWhateverOthersSend)
{
	// Stray datagrams from another port every 200 ms through the whole wait,
	// the first larger than the buffer: dropped, and the wait still ends 5
	// seconds after it began. A wait restarted by each stray would not end
	// while they come; the strays stop after 8 seconds.
	Query query;
	query.ExpectQuery();
	auto start = std::chrono::steady_clock::now();
	UdpPeer other = OpenPeer();
	other.last_sender = query.peer.last_sender;
	Reply(other, Bytes(4000, 0xFF));
	std::string collected;
	auto elapsed_ms = [&start] {
		return std::chrono::duration_cast<std::chrono::milliseconds>(
		           std::chrono::steady_clock::now() - start)
		    .count();
	};
	// ReadUntil waits up to 200 ms for the message, which also sets the pace of the strays. If the
	// message does not come, the loop gives up at 8000 ms and the upper bound below fails.
	while (collected.find("timeout") == std::string::npos && elapsed_ms() < 8000) {
		Reply(other, {0x01});
		ReadUntil(query.child, collected, "timeout", 200);
	}
	// Taken before the cleanup, so closing and waiting for the child do not count. The clock
	// started once the query had arrived, a little after the program sent it, hence a lower bound
	// of 4500 and not 5000.
	long long timed_out_ms = elapsed_ms();
	ClosePeer(other);
	// What ReadUntil already took from the pipe is handed back in, so the comparison covers the
	// output from its first byte.
	Outcome outcome = FinishProgram(query.child, collected);
	EXPECT_EQ(outcome.output, query.heading + "\nERROR: *** timeout waiting for reply\n\n");
	EXPECT_EQ(outcome.status, 1);
	EXPECT_GE(timed_out_ms, 4500) << "the wait is 5 seconds";
	EXPECT_LT(timed_out_ms, 7000) << "the strays restarted the wait";
}

TEST(Zqmquery, UsageAndResolutionErrors)
{
	Child child = StartProgram(ZQMQUERY_PATH, {}, "mq");
	Outcome usage = FinishProgram(child);
	EXPECT_EQ(usage.output, "ZQMASTER QUERY 0.2.3\nUsage: mq <address>[:port]\n");
	EXPECT_EQ(usage.status, 1);
	// With options and no master, both forms, the first leading.
	std::string errors;
	Child quiet = StartProgram(ZQMQUERY_PATH, {"-q"}, "mq");
	EXPECT_EQ(FinishProgram(quiet).output, "");
	Outcome options = RunSplit(ZQMQUERY_PATH, {"-q", "-t", "2"}, &errors);
	EXPECT_EQ(errors, "ZQMASTER QUERY 0.2.3\nUsage: " + std::string(ZQMQUERY_PATH) +
	                      " <address>[:port]\n       " + ZQMQUERY_PATH +
	                      " [-q | --json] [-t <seconds>] [-r <count>] <master>...\n");
	EXPECT_EQ(options.status, 1);

	if (!PrivateNetworkAllowed())
		GTEST_SKIP() << NO_PRIVATE_NETWORK;
	Outcome unresolved =
	    RunProgram(ZQMQUERY_PATH, {"no-such-host.invalid"}, "", Network::PRIVATE);
	EXPECT_EQ(
	    unresolved.output,
	    "ZQMASTER QUERY 0.2.3\n\nERROR: Unable to resolve address no-such-host.invalid\n\n");
	EXPECT_EQ(unresolved.status, 1);
}

TEST(Zqmquery, BadOptionsAreRefusedBeforeAnythingIsSent)
{
	UdpPeer peer = OpenPeer();
	struct Case {
		std::vector<std::string> arguments;
		std::string errors; // the first line
	};
	const Case cases[] = {
	    {{"-x", PeerArgument(peer)}, "zqmquery: unknown option -x\n"},
	    {{"--timeout=0", PeerArgument(peer)},
	     "zqmquery: -t takes a whole number from 1 to 3600, not \"0\"\n"},
	    {{"-r", "x", PeerArgument(peer)},
	     "zqmquery: -r takes a whole number from 0 to 100, not \"x\"\n"},
	    {{"-t"}, "zqmquery: option -t needs a value\n"},
	};
	for (const Case &c : cases) {
		std::string errors;
		Outcome outcome = RunSplit(ZQMQUERY_PATH, c.arguments, &errors);
		EXPECT_EQ(outcome.output, "ZQMASTER QUERY 0.2.3\n") << c.errors;
		EXPECT_EQ(outcome.status, 1) << c.errors;
		EXPECT_EQ(errors.substr(0, errors.find('\n') + 1), c.errors);
		EXPECT_NE(errors.find("Usage: "), std::string::npos) << errors;
		EXPECT_TRUE(ReceiveDatagram(peer, 50).empty()) << c.errors;
	}
	ClosePeer(peer);
}

// Several masters are asked at once from the one socket; each answers only
// for itself. Without -q or --json each master's block comes in the order
// of the arguments, whatever order they answered in; a failure is named on
// standard error and fails the run, the others still listed.
TEST(Zqmquery, SeveralMastersInBlocks)
{
	UdpPeer first = OpenPeer(), second = OpenPeer(), silent = OpenPeer();
	// Standard error into a file of its own, as the child takes it at the fork.
	std::FILE *errors = std::tmpfile();
	ASSERT_NE(errors, nullptr);
	int saved = dup(STDERR_FILENO);
	dup2(fileno(errors), STDERR_FILENO);
	Child child = StartProgram(ZQMQUERY_PATH, {"-t", "1", PeerArgument(first),
	                                           PeerArgument(silent), PeerArgument(second)});
	dup2(saved, STDERR_FILENO);
	close(saved);
	// All three are asked before any answer comes.
	for (UdpPeer *peer : {&first, &second, &silent})
		EXPECT_EQ(HexDump(ReceiveDatagram(*peer, 500)), "FF 63 00 ");
	Reply(second, ListReply({10, 0, 0, 2, 0x69, 0x46}));
	// The second's answer sent from the first's port is not the first's.
	UdpPeer stranger = OpenPeer();
	stranger.last_sender = first.last_sender;
	Reply(stranger, ListReply({6, 6, 6, 6, 0, 6}));
	usleep(50000);
	Reply(first, ListReply(TWO_SERVERS));
	Outcome outcome = FinishProgram(child);
	auto block = [](const UdpPeer &peer, const std::string &listing) {
		return "Querying master server at " + PeerArgument(peer) +
		       "\nZQX Servers registered at " + PeerArgument(peer) + ": " + listing;
	};
	EXPECT_EQ(outcome.output,
	          "ZQMASTER QUERY 0.2.3\n" +
	              block(first, "2 entries\n198.51.100.4:26950\n198.51.100.9:26900\n") +
	              "Querying master server at " + PeerArgument(silent) + "\n" +
	              block(second, "1 entries\n10.0.0.2:26950\n"));
	EXPECT_EQ(outcome.status, 1);
	std::rewind(errors);
	char said[256] = "";
	EXPECT_NE(std::fgets(said, sizeof(said), errors), nullptr);
	EXPECT_EQ(std::string(said), PeerArgument(silent) + ": *** timeout waiting for reply\n");
	(void)std::fclose(errors);
	for (UdpPeer *peer : {&first, &second, &silent, &stranger})
		ClosePeer(*peer);
}

// -q: the servers only, one a line; --json: one array, each server with the
// masters that listed it. The lists merge in the masters' order, each server
// once; everything else goes to standard error.
TEST(Zqmquery, ServersForScripts)
{
	for (bool as_json : {false, true}) {
		UdpPeer first = OpenPeer(), second = OpenPeer();
		std::string errors;
		Child child =
		    StartProgram(ZQMQUERY_PATH, {as_json ? "--json" : "-q", PeerArgument(first),
		                                 PeerArgument(second)});
		ReceiveDatagram(first);
		ReceiveDatagram(second);
		// The second answers first; its order holds within its list.
		Reply(second, ListReply({10, 0, 0, 2, 0x69, 0x46, 198, 51, 100, 4, 0x69, 0x46}));
		Reply(first, ListReply(TWO_SERVERS));
		Outcome outcome = FinishProgram(child);
		std::string a = PeerArgument(first), b = PeerArgument(second);
		EXPECT_EQ(
		    outcome.output,
		    as_json
		        ? "[\n"
		          "  {\"address\": \"198.51.100.4\", \"port\": 26950, \"masters\": [\"" +
		              a + "\", \"" + b +
		              "\"]},\n"
		              "  {\"address\": \"198.51.100.9\", \"port\": 26900, "
		              "\"masters\": [\"" +
		              a +
		              "\"]},\n"
		              "  {\"address\": \"10.0.0.2\", \"port\": 26950, \"masters\": "
		              "[\"" +
		              b + "\"]}\n]\n"
		        : "198.51.100.4:26950\n198.51.100.9:26900\n10.0.0.2:26950\n");
		EXPECT_EQ(outcome.status, 0);
		ClosePeer(first);
		ClosePeer(second);
	}
	// The first server listed is the last in order of addresses, and the
	// second master lists it too: still each master once.
	UdpPeer first = OpenPeer(), second = OpenPeer();
	Child child =
	    StartProgram(ZQMQUERY_PATH, {"--json", PeerArgument(first), PeerArgument(second)});
	ReceiveDatagram(first);
	ReceiveDatagram(second);
	Reply(first, ListReply({198, 51, 100, 9, 0x69, 0x46}));
	Reply(second, ListReply({10, 0, 0, 2, 0x69, 0x46, 198, 51, 100, 9, 0x69, 0x46}));
	Outcome last = FinishProgram(child);
	EXPECT_EQ(last.output,
	          "[\n  {\"address\": \"198.51.100.9\", \"port\": 26950, \"masters\": [\"" +
	              PeerArgument(first) + "\", \"" + PeerArgument(second) +
	              "\"]},\n  {\"address\": \"10.0.0.2\", \"port\": 26950, "
	              "\"masters\": [\"" +
	              PeerArgument(second) + "\"]}\n]\n");
	ClosePeer(first);
	ClosePeer(second);

	// Nothing answered: an empty array, and the failure on standard error.
	UdpPeer silent = OpenPeer();
	std::string errors;
	Outcome none =
	    RunSplit(ZQMQUERY_PATH, {"--json", "-t", "1", PeerArgument(silent)}, &errors);
	EXPECT_EQ(none.output, "");
	EXPECT_EQ(errors, "ZQMASTER QUERY 0.2.3\nQuerying master server at " +
	                      PeerArgument(silent) +
	                      "\n\nERROR: *** timeout waiting for reply\n\n");
	EXPECT_EQ(none.status, 1);
	ClosePeer(silent);
}

// -r: a master whose first answer was lost is asked again, once the
// time-out has passed; without -r it is not.
TEST(Zqmquery, RetriesAskASilentMasterAgain)
{
	UdpPeer peer = OpenPeer();
	std::string errors;
	Child child = StartProgram(ZQMQUERY_PATH, {"-q", "-t", "1", "-r", "2", PeerArgument(peer)});
	EXPECT_EQ(HexDump(ReceiveDatagram(peer)), "FF 63 00 ");
	EXPECT_EQ(HexDump(ReceiveDatagram(peer, 3000)), "FF 63 00 ") << "asked again";
	Reply(peer, ListReply({10, 0, 0, 1, 0x69, 0x46}));
	Outcome outcome = FinishProgram(child);
	EXPECT_EQ(outcome.output, "10.0.0.1:26950\n");
	EXPECT_EQ(outcome.status, 0);
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "answered: not asked a third time";

	Child once = StartProgram(ZQMQUERY_PATH, {"-t", "1", PeerArgument(peer)});
	EXPECT_EQ(HexDump(ReceiveDatagram(peer)), "FF 63 00 ");
	EXPECT_EQ(FinishProgram(once).status, 1);
	EXPECT_TRUE(ReceiveDatagram(peer, 100).empty()) << "asked once";
	ClosePeer(peer);
}
