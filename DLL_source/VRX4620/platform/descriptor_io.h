// What both Linux transports do with a non-blocking descriptor: write all
// bytes before a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vrx::platform {

// A socket is written with send(), which reports a peer that went away as
// EPIPE instead of raising SIGPIPE in the application.
enum class WriteCall { Write, Send };

bool WriteAllBefore(WriteCall call, int fd, const std::uint8_t* bytes, std::size_t count,
                    std::chrono::steady_clock::time_point deadline);

}  // namespace vrx::platform
