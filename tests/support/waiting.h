// Waiting for a point that another thread or process reaches. The limits are
// guards against a hang, never the expected time: a busy machine may take
// many times longer than a quiet one.
#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

namespace vrxtest {

// Polls `done` until it holds; false when `limit` passed first.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The threads this process runs now. The library starts a detached thread
// for every event, which no test can join; once the count is back where it
// was, every such thread has run its callback and ended.
std::size_t ThreadCount();

}  // namespace vrxtest
