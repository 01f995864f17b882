// The "<address>[:port]" command-line argument and the text form of an address.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format_bounded.h"
#include "net_runtime.h"

char address_text[64];

// Looks the name up, IPv4 results only; false when it does not resolve.
static bool ResolveName(const char *host, in_addr *result)
{
	addrinfo hints{};
	hints.ai_family = AF_INET;
	hints.ai_socktype = SOCK_DGRAM;
	addrinfo *found = nullptr;
	if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
		return false;
	*result = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
	freeaddrinfo(found);
	return true;
}

NetAddress ParseServerArgument(const char *argument, int default_port)
{
	// Longer arguments are cut: no host name or port needs more.
	char work[128];
	std::strncpy(work, argument, sizeof(work) - 1);
	work[sizeof(work) - 1] = 0;

	// The number after the last colon wins; the host is the text before the first.
	std::uint16_t port = 0;
	for (char *p = work; *p; p++) {
		if (*p == ':') {
			*p = 0;
			port = static_cast<std::uint16_t>(std::strtol(p + 1, nullptr, 10));
		}
	}

	NetAddress address{};
	address.sin_family = AF_INET;
	if (work[0] >= '0' && work[0] <= '9') {
		address.sin_addr.s_addr = inet_addr(work);
	} else if (!ResolveName(work, &address.sin_addr)) {
		FatalError("Unable to resolve address %s", argument);
	}
	address.sin_port = htons(port != 0 ? port : static_cast<std::uint16_t>(default_port));
	return address;
}

const char *AddressToText(const NetAddress &address)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(&address.sin_addr.s_addr);
	FormatBounded(address_text, sizeof(address_text), "%i.%i.%i.%i:%i", bytes[0], bytes[1],
	              bytes[2], bytes[3], ntohs(address.sin_port));
	return address_text;
}
