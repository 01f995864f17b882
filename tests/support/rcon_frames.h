// The frames zqterm and a server exchange, made and read by the tests.
#pragma once

#include <string>

#include "udp_peer.h"

// A print message with `text`, compressed (as the codec chooses) or stored.
Bytes PrintFrame(const std::string &text, bool compressed = true);
// Expands a request frame to the message it carries.
Bytes ExpandedFrame(const Bytes &frame);
// The command line a request frame carries after "rcon pw "; "" for no
// frame, and "not a request: <bytes>" for anything else.
std::string RconCommandOf(const Bytes &frame);
