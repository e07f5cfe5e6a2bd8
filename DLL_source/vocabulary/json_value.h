// JSON objects keep their members in the order the tool adds them.
#pragma once

#include <nlohmann/json.hpp>

namespace vrxctl {

using Json = nlohmann::ordered_json;

}  // namespace vrxctl
