/*
 * Counts this process's threads, the caller's included, by their entries in /proc.
 */
#include "waiting.h"

#include <filesystem>

namespace vrxtest {

std::size_t ThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace vrxtest
