// zqpeer: a stand-in master or game server on loopback, to try and test the tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net_runtime.h"

// How a master answers a list query.
enum MasterAnswer {
	ANSWER_NORMAL,    // a stored list reply with the given servers
	ANSWER_MALFORMED, // the reply without its stored-frame byte
	ANSWER_TRUNCATED, // the reply with a partial last entry
	ANSWER_DECOY,     // first a reply from a second address, then the real one
	ANSWER_SILENT,    // no answer at all
};

struct PeerOptions {
	const char *bind_address = "127.0.0.1";
	int port = 0;
	int seconds = 30;      // ends by itself after this long
	int max_requests = -1; // and after this many requests (-1: no limit)
	bool verbose = false;  // hex-dump every datagram received
	// master mode
	MasterAnswer answer = ANSWER_NORMAL;
	int server_count = 0;
	char **servers = nullptr;
	// game mode
	const char *password = nullptr;
	int delay_ms = 10;    // between the datagrams of one answer
	bool stored = false;  // answer in stored frames only
	bool endless = false; // answer every command with print messages without end
	bool refuse = false;  // refuse every password
};

extern PeerOptions peer_options;

// Binds tool_socket to the configured address; prints the port it got.
void BindPeerSocket(const char *mode);
// Waits for the next datagram until the deadline; false when time ran out.
bool ReceiveRequest(unsigned char *buffer, std::size_t capacity, int *length, NetAddress *sender);
// A second socket on the same address, for answers from elsewhere.
int OpenDecoySocket();
void DumpDatagram(const unsigned char *bytes, int length);
void SleepMilliseconds(int ms);

// Turns the servers of the command line into the list reply; ends the
// program when one does not resolve.
void PrepareMaster();

// Handles one datagram; returns true when it was a request of the mode.
bool HandleMasterDatagram(const unsigned char *datagram, int length, const NetAddress &from);
bool HandleGameDatagram(const unsigned char *datagram, int length, const NetAddress &from);
