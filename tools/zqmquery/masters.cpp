// The masters: taken from the command line and the servers file, resolved,
// asked at once from the one socket, and their answers taken, each only
// from its own master.
#include <cstring>

#include "format_bounded.h"
#include "program.h"
#include "server_list.h"
#include "zqmquery.h"

Master masters[MOST_MASTERS];
int master_count;
unsigned char replies[MOST_MASTERS][REPLY_CAPACITY];

void MasterFails(Master &master, const char *problem)
{
	if (master_count == 1)
		FatalError("%s", problem);
	master.state = MasterState::FAILED;
	(void)FormatBounded(master.problem, sizeof(master.problem), "%s", problem);
}

void TakeMasters(char **arguments, int count)
{
	ListServers(arguments, count, MASTER_SERVER_PORT);
	ForgetListedPasswords();
	// Each address once: a master given twice is asked once.
	for (int i = 0; i < listed_server_count; i++) {
		const ListedServer &server = listed_servers[i];
		bool repeated = false;
		for (int k = 0; k < master_count && server.reachable; k++)
			repeated = repeated || (masters[k].state != MasterState::FAILED &&
			                        SameAddress(masters[k].address, server.address));
		if (repeated)
			continue;
		Master &master = masters[master_count++];
		master = Master{};
		(void)FormatBounded(master.label, sizeof(master.label), "%s", server.label);
		master.address = server.address;
		if (!server.reachable) {
			(void)FormatBounded(master.problem, sizeof(master.problem), "%s",
			                    server.problem);
			master.state = MasterState::FAILED;
		}
	}
}

static void SendQueries()
{
	for (int i = 0; i < master_count; i++) {
		Master &master = masters[i];
		if (master.state != MasterState::PENDING)
			continue;
		if (!master.asked && master_count == 1)
			PrintQuerying(master);
		master.asked = true;
		SendToServer(master.address, MSG_LIST_QUERY, sizeof(MSG_LIST_QUERY));
	}
}

// The pending master that sent the datagram from `sender`; null for none.
static Master *PendingMaster(const sockaddr_in &sender)
{
	for (int i = 0; i < master_count; i++)
		if (masters[i].state == MasterState::PENDING &&
		    SameAddress(masters[i].address, sender))
			return &masters[i];
	return nullptr;
}

// Takes one datagram; false when none was waiting after all.
static bool TakeAnswer()
{
	static unsigned char datagram[REPLY_CAPACITY];
	NetAddress sender;
	ReceiveResult result = ReceiveFromAnyone(datagram, sizeof(datagram), &sender);
	if (result.status == NOTHING)
		return false;
	int received = result.length;
	// The sender first: anyone but a master still to answer is dropped,
	// whatever the datagram's size.
	Master *master = PendingMaster(sender);
	if (master == nullptr)
		return true;
	if (received == REPLY_CAPACITY) {
		MasterFails(*master, "Received oversized packet!");
		return true;
	}
	// Bytes beyond a short reply read as zero.
	unsigned char *reply = replies[master - masters];
	std::memset(reply, 0, REPLY_CAPACITY);
	std::memcpy(reply, datagram, static_cast<std::size_t>(received));
	master->length = received;
	if (CheckListReply(reply, master->length) < 0)
		MasterFails(*master, "Invalid response received");
	else
		master->state = MasterState::ANSWERED;
	return true;
}

static int PendingCount()
{
	int pending = 0;
	for (int i = 0; i < master_count; i++)
		pending += masters[i].state == MasterState::PENDING ? 1 : 0;
	return pending;
}

void QueryMasters()
{
	OpenToolSocket(true);
	for (long tries_left = retries; PendingCount() > 0; tries_left--) {
		SendQueries();
		// Datagrams from strangers do not move the deadline.
		Deadline deadline = DeadlineAfter(timeout_seconds, 0);
		while (PendingCount() > 0 && WaitReadableUntil(deadline))
			// A master's datagram that vanished before it was read
			// leaves one master with nothing to say.
			if (!TakeAnswer() && master_count == 1) {
				CloseToolSocket();
				ExitAfterOutput(0);
			}
		if (tries_left == 0)
			break;
	}
	for (int i = 0; i < master_count; i++)
		if (masters[i].state == MasterState::PENDING)
			MasterFails(masters[i], "*** timeout waiting for reply");
	CloseToolSocket();
}
