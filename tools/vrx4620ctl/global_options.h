// The options that come before the command.
#pragma once

#include <string>

namespace vrxctl {

struct GlobalOptions {
    std::string port;   // empty: the library's default port
    bool json = false;
    std::string trace;  // empty: no trace; "-": standard error; else a file
};

}  // namespace vrxctl
