// Names and plain sentences for the library's result codes.
#pragma once

#include <string>

namespace vrxctl {

struct ResultDescription {
    std::string name;      // "DEV_ERR_TIMEOUT", "MCU status 7"
    std::string sentence;  // what it means for the user
};

ResultDescription DescribeResult(int result_code);

}  // namespace vrxctl
