/*
 * Starts zqpeer as a child process and reads its port from the line it prints; the caller has to
 * finish the returned child.
 */
#include "game_peer.h"

Child StartGamePeer(const std::vector<std::string> &options, std::string *port)
{
	std::vector<std::string> arguments = {"game"};
	arguments.insert(arguments.end(), options.begin(), options.end());
	arguments.push_back("pw");
	Child peer = StartProgram(ZQPEER_PATH, arguments);
	std::string collected;
	ReadUntil(peer, collected, "\n", 3000);
	// The port follows the last colon; without a colon it becomes "0".
	std::size_t colon = collected.rfind(':');
	*port = colon == std::string::npos ? "0" : collected.substr(colon + 1);
	if (!port->empty() && port->back() == '\n')
		port->pop_back();
	return peer;
}
