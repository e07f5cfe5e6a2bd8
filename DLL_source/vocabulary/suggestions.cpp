#include "suggestions.h"

#include <algorithm>
#include <vector>

namespace vrxctl {
namespace {

// A third of the name may be wrong, and at least one slip is forgiven.
std::size_t SlipsForgiven(std::string_view name) { return std::max<std::size_t>(1, name.size() / 3); }

}  // namespace

// The optimal-string-alignment distance: Levenshtein plus the swap of two
// neighbouring letters, the commonest typing slip ("stauts").
std::size_t EditDistance(std::string_view from, std::string_view to) {
    const std::size_t columns = to.size() + 1;
    std::vector<std::size_t> d((from.size() + 1) * columns);
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
    for (std::size_t i = 0; i <= from.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= to.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t replace = from[i - 1] == to[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + replace});
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(from.size(), to.size());
}

std::optional<std::string> ClosestName(std::string_view given, std::span<const std::string> names) {
    std::optional<std::string> closest;
    std::size_t best = 0;
    for (const std::string& name : names) {
        const std::size_t distance = EditDistance(given, name);
        if (distance <= SlipsForgiven(name) && (!closest || distance < best)) {
            closest = name;
            best = distance;
        }
    }
    return closest;
}

std::string UnknownNameMessage(std::string_view what, std::string_view given, std::span<const std::string> names) {
    std::string message = "unknown " + std::string(what) + " '" + std::string(given) + "'";
    if (std::optional<std::string> closest = ClosestName(given, names)) {
        message += "; did you mean '" + *closest + "'?";
    }
    return message;
}

}  // namespace vrxctl
