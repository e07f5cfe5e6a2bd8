/*
 * Converts typed text to numbers, giving nullopt when characters are left over or the value is out
 * of bounds.
 */
#include "number_parser.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vrxsim {

std::optional<long> ParseInteger(std::string_view text, long min, long max) {
    int base = 10;
    // Needs a character after the prefix; a bare "0x" is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<double> ParseDecimal(std::string_view text) {
    // strtod wants a terminated string; from_chars for double is not in every library.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The finite check turns away "inf", "nan" and overflows such as 1e999.
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace vrxsim
