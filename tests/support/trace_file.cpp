/*
 * Creates an empty, uniquely named trace file for the library to write to and reads it back whole;
 * an unreadable file reads as an empty string.
 */
#include "trace_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vrxtest {

std::string FreshTraceFile() {
    char path[] = "/tmp/vrx4620-trace-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) ::close(fd);
    ::setenv("VRX4620_TRACE", path, 1);
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vrxtest
