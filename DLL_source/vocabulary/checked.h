// What the user typed, turned into a request, or the reason it was refused.
#pragma once

#include <optional>
#include <string>

namespace vrxctl {

template <typename Request>
struct Checked {
    std::optional<Request> value;
    std::string error;  // why the arguments were refused
};

}  // namespace vrxctl
