// "did you mean ...?" for a misspelt command or setting name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrxctl {

// Edits (insert, delete, replace, swap two neighbours) that turn one text into the other.
std::size_t EditDistance(std::string_view from, std::string_view to);

// The name closest to `given`, when it is close enough to be a slip of the keyboard.
std::optional<std::string> ClosestName(std::string_view given, std::span<const std::string> names);

// "unknown setting 'supply-voltag'; did you mean 'supply-voltage'?"
std::string UnknownNameMessage(std::string_view what, std::string_view given, std::span<const std::string> names);

}  // namespace vrxctl
