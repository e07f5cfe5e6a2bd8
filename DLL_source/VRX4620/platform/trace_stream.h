// Where the library's trace goes: VRX4620_TRACE ("-" is standard error), else
// the controlling terminal, else nowhere. Never the application's stdout.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vrx::platform {

// Opens the trace destination; null when there is none.
std::FILE* OpenTraceStream();
// Closes a stream from OpenTraceStream without touching the application's.
void CloseTraceStream(std::FILE* stream);

}  // namespace vrx::platform
