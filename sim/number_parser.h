// Numbers as people type them on the console and in the state file.
#pragma once

#include <optional>
#include <string_view>

namespace vrxsim {

// A whole number, decimal or with a 0x prefix hexadecimal, within min..max.
std::optional<long> ParseInteger(std::string_view text, long min, long max);
// A finite decimal number such as 11.2 or -0.5.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace vrxsim
