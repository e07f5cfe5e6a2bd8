// The library's trace in a file of the test's own.
#pragma once

#include <string>

namespace vrxtest {

// Points VRX4620_TRACE at a fresh file and returns its path.
std::string FreshTraceFile();
std::string ReadFile(const std::string& path);

}  // namespace vrxtest
