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

// Longest host text taken: a DNS name has at most 253 characters.
constexpr std::size_t HOST_LIMIT = 253;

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

// The port text after the colon: one to five digits, 1 to 65535; 0 for
// anything else.
static int PortNumber(const char *text)
{
	std::size_t digits = std::strspn(text, "0123456789");
	if (digits == 0 || digits > 5 || text[digits] != 0)
		return 0;
	long port = std::strtol(text, nullptr, 10);
	return port <= 65535 ? static_cast<int>(port) : 0;
}

// Reads the argument's form into `address` and `host` (HOST_LIMIT + 1
// bytes), the dotted quad's address filled in; looks nothing up.
static ServerArgumentProblem ReadForm(const char *argument, int default_port, NetAddress *address,
                                      char *host)
{
	// The port first: a bad one is refused before any name is looked up.
	const char *colon = std::strchr(argument, ':');
	int port = default_port;
	if (colon != nullptr && (port = PortNumber(colon + 1)) == 0)
		return ARGUMENT_BAD_PORT;

	std::size_t host_length =
	    colon != nullptr ? static_cast<std::size_t>(colon - argument) : std::strlen(argument);
	if (host_length > HOST_LIMIT)
		return ARGUMENT_TOO_LONG;
	std::memcpy(host, argument, host_length);
	host[host_length] = 0;

	*address = NetAddress{};
	address->sin_family = AF_INET;
	address->sin_port = htons(static_cast<std::uint16_t>(port));
	// A leading digit means a dotted quad, never a name; the broadcast
	// address is no server. A leading '-' is an option typed in the wrong
	// place, and an empty host no host: neither is looked up.
	if (host[0] >= '0' && host[0] <= '9') {
		if (inet_pton(AF_INET, host, &address->sin_addr) != 1 ||
		    address->sin_addr.s_addr == INADDR_BROADCAST)
			return ARGUMENT_UNRESOLVED;
	} else if (host[0] == '-' || host[0] == 0) {
		return ARGUMENT_UNRESOLVED;
	}
	return ARGUMENT_OK;
}

ServerArgumentProblem CheckServerArgument(const char *argument)
{
	NetAddress address;
	char host[HOST_LIMIT + 1];
	return ReadForm(argument, 1, &address, host);
}

ServerArgumentProblem ReadServerArgument(const char *argument, int default_port,
                                         NetAddress *address)
{
	char host[HOST_LIMIT + 1];
	ServerArgumentProblem problem = ReadForm(argument, default_port, address, host);
	if (problem == ARGUMENT_OK && (host[0] < '0' || host[0] > '9') &&
	    !ResolveName(host, &address->sin_addr))
		return ARGUMENT_UNRESOLVED;
	return problem;
}

void DescribeServerArgumentProblem(ServerArgumentProblem problem, const char *argument, char *text,
                                   std::size_t size)
{
	switch (problem) {
	case ARGUMENT_BAD_PORT:
		(void)FormatBounded(text, size,
		                    "Bad port in %s: a port is a number from 1 to 65535", argument);
		return;
	case ARGUMENT_TOO_LONG:
		(void)FormatBounded(text, size, "Address too long: %.64s...", argument);
		return;
	case ARGUMENT_UNRESOLVED:
	case ARGUMENT_OK: break;
	}
	(void)FormatBounded(text, size, "Unable to resolve address %s", argument);
}

void ServerArgumentError(ServerArgumentProblem problem, const char *argument)
{
	char text[MESSAGE_TEXT_SIZE];
	DescribeServerArgumentProblem(problem, argument, text, sizeof(text));
	FatalError("%s", text);
}

NetAddress ParseServerArgument(const char *argument, int default_port)
{
	NetAddress address;
	ServerArgumentProblem problem = ReadServerArgument(argument, default_port, &address);
	if (problem != ARGUMENT_OK)
		ServerArgumentError(problem, argument);
	return address;
}

const char *AddressToText(const NetAddress &address)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(&address.sin_addr.s_addr);
	FormatBounded(address_text, sizeof(address_text), "%i.%i.%i.%i:%i", bytes[0], bytes[1],
	              bytes[2], bytes[3], ntohs(address.sin_port));
	return address_text;
}
