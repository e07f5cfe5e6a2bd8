// The TOML parser that the tool and the service are built with (toml++ 3.3)
// has undefined behaviour when it asks whether some characters outside ASCII
// are blanks (U+00E9 is one): its table of blanks runs into a branch it marks
// unreachable. It asks wherever a blank may stand: outside strings and
// comments, and in a multi-line basic string right after a backslash and
// after a line-ending backslash. A text with a character outside ASCII there
// is refused before it reaches the parser. Outside strings and comments TOML
// allows none anyway; in a multi-line string it can be written as an escape.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vrxctl {

struct TomlTextProblem {
    int line = 0;  // from 1
    std::string reason;
};

// The first character outside ASCII where the parser would ask whether it is a blank.
std::optional<TomlTextProblem> FindUnparsableCharacter(std::string_view text);

}  // namespace vrxctl
