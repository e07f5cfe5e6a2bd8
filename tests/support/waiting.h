// Waiting for a point that another thread or process reaches. The limits are
// guards against a hang, never the expected time: a busy machine may take
// many times longer than a quiet one.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

namespace vrxtest {

using namespace std::chrono_literals;
// Only a guard: every wait ends at what it waits for. Long enough for a
// sanitized build on a busy machine; only a fault waits it out.
constexpr auto GUARD = 30s;

// Checks `done` until it holds; false when `limit` passed first. The first
// checks follow each other closely, for what comes at once; later ones every
// 10 ms, so that a check that asks another process costs it little.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = GUARD) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = 1ms;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(10ms));
    }
    return true;
}

// The threads this process runs now. The library starts a detached thread
// for every event, which no test can join; once the count is back where it
// was, every such thread has run its callback and ended.
std::size_t ThreadCount();

}  // namespace vrxtest
