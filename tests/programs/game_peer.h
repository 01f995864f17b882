// zqpeer in game mode, the stand-in server the program tests talk to.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// Starts zqpeer in game mode with `options` and the password "pw"; `port`
// gets the port it announced.
Child StartGamePeer(const std::vector<std::string> &options, std::string *port);
