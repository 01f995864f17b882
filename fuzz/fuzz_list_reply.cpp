// A master's answer, checked and listed as zqmquery does.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size >= 2048)
		return 0; // zqmquery refuses such a datagram before looking at it
	// The receive buffer as zqmquery holds it: the datagram, then zeros.
	static std::uint8_t reply[2048];
	std::memset(reply, 0, sizeof(reply));
	if (size > 0)
		std::memcpy(reply, data, size);
	int length = static_cast<int>(size);
	int entries = CheckListReply(reply, length);
	if (entries < 0)
		return 0;
	char line[32];
	for (int i = 0; i < entries; i++) {
		ListEntry entry = ListReplyEntry(reply, i);
		(void)std::snprintf(line, sizeof(line), "%u.%u.%u.%u:%u", entry.address[0],
		                    entry.address[1], entry.address[2], entry.address[3],
		                    entry.port);
	}
	(void)ListReplyHasPartialEntry(length);
	return 0;
}
