#include "toml_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace vrxctl {
namespace {

struct GuardCase {
    std::string text;
    int line;            // of the refused character; 0: the text goes to the parser
    std::string reason;  // the whole reason, when refused
};

constexpr const char* OUTSIDE_E_ACUTE = "character U+00E9 outside a string or a comment";
constexpr const char* AFTER_BACKSLASH_SECTION =
    "character U+00A7 after a backslash or a line-ending backslash of a multi-line string cannot be read; write it "
    "as \\u00A7";

// Characters beyond ASCII go to the parser only where it never asks whether
// they are blanks.
TEST(TomlGuard, RefusesCharactersBeyondAsciiWhereTheParserLooksForBlanks) {
    const GuardCase cases[] = {
        {"gps = \"on\"\n", 0, ""},
        {"# f\u00fcr die Transporter\ngps = \"on\" # \u0421\n", 0, ""},
        {"\xEF\xBB\xBFgps = \"on\"\n", 0, ""},  // a byte order mark
        {"name = \"\u00e9\\\"\u00e9\"\nother = '\u00e9#'\n", 0, ""},
        {"text = \"\"\"\n\u00e9\n\"\"\u00e9\"\"\"\n", 0, ""},
        {"text = '''\\\n\u00e9'''\n", 0, ""},  // no escapes in a literal string
        {"text = \"\"\"\\\n  \\u00A7\"\"\"\n", 0, ""},
        {"\"\u00e9\" = 1\n", 0, ""},  // a quoted key
        {"bad = \xff\n", 0, ""},      // not UTF-8: the parser refuses it itself
        {"a = '''\xC0\xA7'''\n", 0, ""},  // an overlong quote is no quote
        {"name=\"\u00e9\"\nlist = [1, \"\u00e9\", { key = \"\u00e9\" }, [\"\u00e9\"]]\n", 0, ""},
        {"delay = 10\u00e9\n", 1, OUTSIDE_E_ACUTE},
        {"gps = \"on\"\n\n\u00e9 = 1\n", 3, OUTSIDE_E_ACUTE},
        {"gps = \"on\" \u00e9\n", 1, OUTSIDE_E_ACUTE},
        {"# \"\ngps = 1\u00e9\n", 2, OUTSIDE_E_ACUTE},  // a quote in a comment opens no string
        {"a = \"\\\"\" \u00e9\n", 1, OUTSIDE_E_ACUTE},  // an escaped quote ends no string
        {"a = \"\"\"x\"\"\"\"\" \u00e9\n", 1, OUTSIDE_E_ACUTE},  // two quotes of its own before the end
        {"a = '''x''''' \u00e9\n", 1, OUTSIDE_E_ACUTE},
        // A value that is no string is scanned to its end, quotes and all.
        {"delay = 2\"\"\\\"!\u00e9\"\"\"\n", 1, OUTSIDE_E_ACUTE},
        {"when = 1979-05-27 \"\u00e9\"\n", 1, OUTSIDE_E_ACUTE},
        {"list = [\n  \"a\",\n  1\"\u00e9\"]\n", 3, OUTSIDE_E_ACUTE},
        {"text = \"\"\"\\\n\u00a7\"\"\"\n", 2, AFTER_BACKSLASH_SECTION},
        {"text = \"\"\"\\  \n\n\t\u00a7\"\"\"\n", 3, AFTER_BACKSLASH_SECTION},
        {"text = \"\"\"\\\u00a7\"\"\"\n", 1, AFTER_BACKSLASH_SECTION},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TomlTextProblem> problem = FindUnparsableCharacter(c.text);
        ASSERT_EQ(problem.has_value(), c.line != 0);
        if (!problem) continue;
        EXPECT_EQ(problem->line, c.line);
        EXPECT_EQ(problem->reason, c.reason);
    }
}

}  // namespace
}  // namespace vrxctl
