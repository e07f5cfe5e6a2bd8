#include "trace_stream.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vrx::platform {

std::FILE* OpenTraceStream() {
    const char* name = std::getenv("VRX4620_TRACE");
    if (name && std::strcmp(name, "-") == 0) {
        // A stream of our own on a copy of the descriptor, so closing it
        // leaves the application's stderr open.
        const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        std::FILE* stream = ::fdopen(fd, "w");
        if (!stream) ::close(fd);
        return stream;
    }
    return std::fopen((name && *name) ? name : "/dev/tty", "ae");
}

void CloseTraceStream(std::FILE* stream) {
    if (stream) std::fclose(stream);
}

}  // namespace vrx::platform
