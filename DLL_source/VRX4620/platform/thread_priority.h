#pragma once

#include <optional>
#include <thread>

namespace vrx::platform {

// Raises `thread` to the highest real-time priority the process may use.
// Returns the priority read back, or nothing when the change was refused.
std::optional<int> RaiseToTimeCritical(std::thread& thread);

}  // namespace vrx::platform
