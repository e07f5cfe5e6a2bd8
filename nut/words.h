// Lines as NUT writes its configuration files and its driver socket: blanks
// separate words, "double quotes" keep blanks inside one word, a backslash
// takes the next character as it is, and # outside quotes starts a comment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrxnut {

// The words of `line`; nothing when a quote is left open or the line ends in
// a lone backslash.
std::optional<std::vector<std::string>> SplitWords(std::string_view line);

// `value` in double quotes, with a backslash before each quote and backslash.
std::string Quoted(std::string_view value);

}  // namespace vrxnut
