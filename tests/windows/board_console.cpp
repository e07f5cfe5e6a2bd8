/*
 * Writes command lines to the simulated board's console, opening the stream afresh for each call.
 */
#include "board_console.h"

#include <cstdio>
#include <cstdlib>

bool TellBoard(const std::string& lines) {
    const char* console = std::getenv("VRX4620_SIM_CONSOLE");
    if (!console) return false;
    std::FILE* stream = std::fopen(console, "w");
    if (!stream) return false;
    const bool written = std::fputs(lines.c_str(), stream) >= 0;
    // fputs may only fill the buffer; fclose flushes it, so a failed write can first show here.
    return std::fclose(stream) == 0 && written;
}
