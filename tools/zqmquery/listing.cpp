// What the masters answered: each master's block of lines, or the servers
// of all of them merged, one a line or as JSON.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "zqmquery.h"

// Every server of every answer, in the masters' order.
struct Listed {
	int master;
	int next_alike; // the next one of the same server; -1 for none
	ListEntry entry;
	bool first; // the first of its server
};
constexpr int MOST_LISTED = MOST_MASTERS * (REPLY_CAPACITY / LIST_ENTRY_LENGTH);
static Listed listed[MOST_LISTED];
static int listed_count;
static int by_server[MOST_LISTED];

void PrintQuerying(Master &master)
{
	(void)std::fprintf(notes, "Querying master server at %s\n", AddressToText(master.address));
}

static std::uint64_t Key(const ListEntry &entry)
{
	return static_cast<std::uint64_t>(entry.address[0]) << 40 |
	       static_cast<std::uint64_t>(entry.address[1]) << 32 |
	       static_cast<std::uint64_t>(entry.address[2]) << 24 |
	       static_cast<std::uint64_t>(entry.address[3]) << 16 | entry.port;
}

// The master's block: its heading, the warning, and (without -q or --json)
// its entries.
static void PrintBlock(int index)
{
	const Master &master = masters[index];
	const unsigned char *reply = replies[index];
	int entries = CheckListReply(reply, master.length);
	(void)std::fprintf(notes, "ZQX Servers registered at %s:", AddressToText(master.address));
	if (master.length == LIST_REPLY_HEADER_LENGTH) {
		(void)std::fputs(" NONE\n", notes);
		return;
	}
	(void)std::fprintf(notes, " %d entries\n", entries);
	if (ListReplyHasPartialEntry(master.length))
		(void)std::fputs("Warning: not counting truncated last entry\n", notes);
	for (int i = 0; i < entries; i++) {
		ListEntry entry = ListReplyEntry(reply, i);
		if (!quiet && !json)
			std::printf("%u.%u.%u.%u:%u\n", entry.address[0], entry.address[1],
			            entry.address[2], entry.address[3], entry.port);
		else
			listed[listed_count++] = Listed{index, -1, entry, false};
	}
}

// Marks the first of each server and links those alike, in their order.
static void MergeListed()
{
	for (int i = 0; i < listed_count; i++)
		by_server[i] = i;
	// Alike servers in the order they were listed. (std::sort: a stable
	// sort would bring in memory allocation and, with it, the C++ runtime's
	// exception support.)
	std::sort(by_server, by_server + listed_count, [](int a, int b) {
		std::uint64_t key_a = Key(listed[a].entry), key_b = Key(listed[b].entry);
		return key_a != key_b ? key_a < key_b : a < b;
	});
	for (int i = 0; i < listed_count; i++) {
		bool starts = i == 0 || Key(listed[by_server[i - 1]].entry) !=
		                            Key(listed[by_server[i]].entry);
		if (starts)
			listed[by_server[i]].first = true;
		else
			listed[by_server[i - 1]].next_alike = by_server[i];
	}
}

static void PrintServers()
{
	for (int i = 0; i < listed_count; i++) {
		const ListEntry &entry = listed[i].entry;
		if (listed[i].first)
			std::printf("%u.%u.%u.%u:%u\n", entry.address[0], entry.address[1],
			            entry.address[2], entry.address[3], entry.port);
	}
}

static void PrintJson()
{
	(void)std::fputs("[", stdout);
	bool any = false;
	for (int i = 0; i < listed_count; i++) {
		if (!listed[i].first)
			continue;
		const ListEntry &entry = listed[i].entry;
		std::printf("%s\n  {\"address\": \"%u.%u.%u.%u\", \"port\": %u, \"masters\": [",
		            any ? "," : "", entry.address[0], entry.address[1], entry.address[2],
		            entry.address[3], entry.port);
		any = true;
		// Each master once, though it listed the server twice.
		int last_master = -1;
		for (int alike = i; alike != -1; alike = listed[alike].next_alike) {
			if (listed[alike].master == last_master)
				continue;
			std::printf("%s\"%s\"", last_master != -1 ? ", " : "",
			            AddressToText(masters[listed[alike].master].address));
			last_master = listed[alike].master;
		}
		(void)std::fputs("]}", stdout);
	}
	(void)std::fputs(any ? "\n]\n" : "]\n", stdout);
}

bool PrintListing()
{
	bool failed = false;
	for (int i = 0; i < master_count; i++) {
		Master &master = masters[i];
		if (master.asked && master_count > 1)
			PrintQuerying(master);
		if (master.state == MasterState::FAILED) {
			(void)std::fflush(notes);
			(void)std::fprintf(stderr, "%s: %s\n", master.label, master.problem);
			failed = true;
			continue;
		}
		PrintBlock(i);
	}
	if (quiet || json)
		MergeListed();
	if (json)
		PrintJson();
	else if (quiet)
		PrintServers();
	return !failed;
}
