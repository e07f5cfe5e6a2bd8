#include "wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vrxctl {

WakePipe::WakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read_end = ends[0];
        m_write_end = ends[1];
    }
}

WakePipe::~WakePipe() {
    if (Valid()) {
        close(m_read_end);
        close(m_write_end);
    }
}

void WakePipe::Wake() const noexcept {
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t written = write(m_write_end, &byte, 1);
}

void WakePipe::WaitAndDrain(int timeout_ms) const {
    pollfd readable{m_read_end, POLLIN, 0};
    // A signal that interrupts the wait also wrote its byte: no need to go on waiting.
    poll(&readable, 1, timeout_ms);
    char bytes[64];
    while (read(m_read_end, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace vrxctl
