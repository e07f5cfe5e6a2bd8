// The options that come before the command.
#pragma once

#include <string>

namespace vrxctl {

struct GlobalOptions {
    std::string port;   // empty: the library's default port
    bool json = false;
    std::string trace;  // empty: no trace; "-": standard error; else a file
    double wait_seconds = 0;  // for a port that another program holds
};

}  // namespace vrxctl
