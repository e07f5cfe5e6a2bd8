#include "trace_stream.h"

namespace vrx::platform {

// The process console, in text mode as the trace was written for; a process
// without a console has no trace.
std::FILE* OpenTraceStream() { return std::fopen("CONOUT$", "wt"); }

void CloseTraceStream(std::FILE* stream) {
    if (stream) std::fclose(stream);
}

}  // namespace vrx::platform
