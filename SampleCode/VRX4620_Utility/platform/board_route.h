// How the library reaches the board for this utility: the port it opens
// directly, or the board service's socket, where the service owns the power
// policy (the sleep key among it).
#pragma once

// True when the library's port is the board service's socket.
bool BoardThroughService();
