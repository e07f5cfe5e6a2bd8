#include "toml_guard.h"

#include <cstdio>
#include <vector>

namespace vrxctl {
namespace {

// Where in the text a character stands, as the parser sees it. A value
// that is no string, array or table (a number, a date, true) the parser
// first scans whole, to the next blank, comma, bracket or comment, quotes
// and all, asking of each character whether it ends the value.
enum class Place { Bare, BareValue, Comment, BasicString, LiteralString, MultiLineBasic, MultiLineLiteral };

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 1;
};

// The UTF-8 sequence at `at`, read loosely (overlong forms of characters
// beyond ASCII too), so that no character the parser may read there is
// missed. A byte that starts no sequence stands alone, as does an overlong
// form of an ASCII character (never a quote or a backslash here); the parser
// refuses both before it looks at them as characters.
CodePoint Decode(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < 0x80) return {lead, 1};
    return {value, length};
}

bool IsCharacterBeyondAscii(const CodePoint& point) { return point.length > 1; }

// What the parser takes for a blank or a line break around a line-ending backslash.
bool IsAsciiBlank(char32_t c) { return c == U' ' || c == U'\t' || (c >= U'\n' && c <= U'\r'); }

bool EndsBareValue(char32_t c) { return c == U',' || c == U']' || c == U'}' || c == U'\n'; }

std::string Hex(char32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string OutsideStrings(char32_t value) {
    std::string reason = "character U+";
    return reason.append(Hex(value)).append(" outside a string or a comment");
}

std::string AfterBackslash(char32_t value) {
    std::string reason = "character U+";
    return reason.append(Hex(value))
        .append(" after a backslash or a line-ending backslash of a multi-line string cannot be read; write it as \\u")
        .append(Hex(value));
}

// Follows the text through values, strings and comments as the parser does.
class Scanner {
public:
    // A byte order mark at the start is the parser's to skip.
    explicit Scanner(std::string_view text) : m_text(text), m_at(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

    std::optional<TomlTextProblem> Run() {
        while (m_at < m_text.size()) {
            if (std::optional<std::string> reason = Step(Decode(m_text, m_at))) return TomlTextProblem{m_line, *reason};
        }
        return std::nullopt;
    }

private:
    // Takes the character at the scanner's place, or gives the reason it cannot be parsed.
    std::optional<std::string> Step(const CodePoint& point) {
        const char32_t c = point.value;
        switch (m_place) {
            case Place::Bare: return InBare(point);
            case Place::BareValue:
                if (IsCharacterBeyondAscii(point)) return OutsideStrings(c);
                if (EndsBareValue(c)) {
                    m_place = Place::Bare;  // the character is the surrounding's
                    return std::nullopt;
                }
                if (c == U'#') m_place = Place::Comment;
                break;
            case Place::Comment:
                if (c == U'\n') {
                    m_place = Place::Bare;
                    return std::nullopt;
                }
                break;
            case Place::BasicString:
                if (c == U'\\') {
                    Advance(point);
                    if (m_at < m_text.size()) Advance(Decode(m_text, m_at));
                    return std::nullopt;
                }
                if (c == U'"' || c == U'\n') m_place = Place::Bare;
                break;
            case Place::LiteralString:
                if (c == U'\'' || c == U'\n') m_place = Place::Bare;
                break;
            case Place::MultiLineBasic: return InMultiLineBasic(point);
            case Place::MultiLineLiteral:
                if (c == U'\'') {
                    CloseMultiLine('\'');
                    return std::nullopt;
                }
                break;
        }
        Advance(point);
        return std::nullopt;
    }

    std::optional<std::string> InBare(const CodePoint& point) {
        const char32_t c = point.value;
        if (IsCharacterBeyondAscii(point)) return OutsideStrings(c);
        if (c == U'"' || c == U'\'') {
            OpenString(static_cast<char>(c));
            return std::nullopt;
        }
        if (c == U'#') {
            m_place = Place::Comment;
        } else if (c == U'=') {
            m_value_next = true;
        } else if (c == U'\n') {
            m_value_next = m_value_next && !m_nesting.empty();
        } else if (c == U'[' || c == U'{') {
            // In a value, an array or an inline table; otherwise a table's name.
            if (m_value_next) m_nesting.push_back(static_cast<char>(c));
            m_value_next = m_value_next && c == U'[';
        } else if (c == U']' || c == U'}') {
            if (!m_nesting.empty()) m_nesting.pop_back();
            m_value_next = false;
        } else if (c == U',') {
            m_value_next = !m_nesting.empty() && m_nesting.back() == '[';
        } else if (c != U' ' && c != U'\t' && c != U'\r' && m_value_next) {
            m_place = Place::BareValue;
            m_value_next = false;
        }
        Advance(point);
        return std::nullopt;
    }

    void OpenString(char quote) {
        const bool multi_line = m_text.substr(m_at, 3) == std::string(3, quote);
        m_place = quote == '"' ? (multi_line ? Place::MultiLineBasic : Place::BasicString)
                               : (multi_line ? Place::MultiLineLiteral : Place::LiteralString);
        m_at += multi_line ? 3 : 1;
        m_value_next = false;
    }

    std::optional<std::string> InMultiLineBasic(const CodePoint& point) {
        const char32_t c = point.value;
        if (m_after_backslash) {
            m_after_backslash = false;
            if (IsCharacterBeyondAscii(point)) return AfterBackslash(c);
            m_skipping_blanks = IsAsciiBlank(c);
        } else if (c == U'"') {
            CloseMultiLine('"');
            return std::nullopt;
        } else if (c == U'\\') {
            m_after_backslash = true;
            m_skipping_blanks = false;
        } else if (m_skipping_blanks) {
            if (IsCharacterBeyondAscii(point)) return AfterBackslash(c);
            m_skipping_blanks = IsAsciiBlank(c);
        }
        Advance(point);
        return std::nullopt;
    }

    // One or two quotes belong to the string; three to five end it.
    void CloseMultiLine(char quote) {
        std::size_t run = 0;
        while (run < 5 && m_at + run < m_text.size() && m_text[m_at + run] == quote) ++run;
        m_at += run;
        m_skipping_blanks = false;
        if (run >= 3) m_place = Place::Bare;
    }

    void Advance(const CodePoint& point) {
        if (point.value == U'\n') ++m_line;
        m_at += point.length;
    }

    std::string_view m_text;
    std::size_t m_at;
    int m_line = 1;
    Place m_place = Place::Bare;
    bool m_value_next = false;       // after "=", or in an array
    std::vector<char> m_nesting;     // the arrays and inline tables of the value being read
    bool m_after_backslash = false;  // in a multi-line basic string
    bool m_skipping_blanks = false;  // after its line-ending backslash
};

}  // namespace

std::optional<TomlTextProblem> FindUnparsableCharacter(std::string_view text) { return Scanner(text).Run(); }

}  // namespace vrxctl
