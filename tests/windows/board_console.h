// The simulated board's console as a Windows program under Wine reaches it:
// VRX4620_SIM_CONSOLE names the console's FIFO through Z:.
#pragma once

#include <string>

// Console command lines, each ending in a line feed, to the simulated board.
// The board reads them in order, after whatever it has read before.
bool TellBoard(const std::string& lines);
