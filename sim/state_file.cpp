/*
 * Saves the board's settings as a text file with one "key value..." line per setting, and reads
 * them back. Loading starts from the defaults and accepts the file as a whole or not at all, so a
 * bad line cannot leave a mixture. Saving goes through a temporary file and a rename, so a failed
 * write leaves the old file in place. The setting table supplies the keys, lengths and value rules
 * in both directions. With no state file enabled, loading gives the defaults and saving succeeds
 * without writing.
 */
#include "state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "number_parser.h"

namespace vrxsim {
namespace {

constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;
// The leading # makes ParseLine skip this line on reading.
constexpr const char* HEADER = "# VRX4620 simulated board settings\n";

// A carriage return counts as a blank, so files with CRLF line ends parse as well. The words are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        // Without a further blank the search gives npos, which min turns into the rest of the
        // line.
        const auto end = std::min(line.find_first_of(" \t\r"), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return words;
}

// The value bytes of one "key value..." line, if they fit the setting's rule.
bool ParseLine(std::string_view line, SettingValues& values) {
    const auto words = Words(line);
    if (words.empty() || words[0].starts_with('#')) return true;
    const SettingRow* row = FindSettingByKey(words[0]);
    // The word count must match exactly: fan_values needs its key and three numbers, four words in
    // all.
    if (row == nullptr || words.size() != 1u + row->rule.length) return false;
    // Filled separately and copied once all checks pass, so a refused line leaves `values`
    // unchanged.
    SettingBytes bytes{};
    for (std::size_t i = 0; i < row->rule.length; ++i) {
        const auto value = ParseInteger(words[i + 1], 0, 0xFF);
        if (!value) return false;
        bytes[i] = static_cast<std::uint8_t>(*value);
    }
    // A number can fit a byte and still break the rule: watchdog_timeout 2 is refused, as its
    // range starts at 3.
    if (!row->rule.AcceptsValue(std::span(bytes).first(row->rule.length))) return false;
    // If a key is repeated, its last line wins.
    values[static_cast<std::size_t>(row->id)] = bytes;
    return true;
}

// A write may take only part of the text, so the loop goes on from where it stopped. A return of 0
// counts as failure, since retrying it could loop without end.
bool WriteAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file next to `path`, flushes it to the disk and renames
// it over `path`.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
    // In the same directory, because rename cannot cross file systems.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Flushed before the rename, so the final name does not come to refer to data that has not
    // reached the disk.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Closed even after a failed write, and an error reported by close also prevents the rename.
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

std::optional<std::string> ReadSmallFile(const std::string& path, bool& missing) {
    std::error_code error;
    // exists() also returns false on an error, so `error` tells a file that is absent from one
    // that cannot be examined.
    missing = !std::filesystem::exists(path, error) && !error;
    std::ifstream in(path, std::ios::binary);
    if (missing || !in.is_open()) return std::nullopt;
    // The extra byte reveals a file over the limit: 65536 bytes pass, 65537 are refused.
    std::string text(MAX_FILE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the stream's fail bit, so bad() is tested instead.
    if (in.bad() || in.gcount() > static_cast<std::streamsize>(MAX_FILE_BYTES)) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// A bare file name has no parent path and stands for the current directory.
std::string DirectoryOf(const std::string& path) {
    const auto parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Why no new file can be made in `directory`; empty when one can.
std::string WhyNoNewFilesIn(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return directory + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return directory + " is not a directory";
    // Making a file needs both write and search permission, tested for the effective user as open
    // would do.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "cannot write in " + directory + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace

std::string FormatSettings(const SettingValues& values) {
    std::ostringstream out;
    out << HEADER;
    for (const SettingRow& row : SettingRows()) {
        out << row.key;
        const SettingBytes& bytes = values[static_cast<std::size_t>(row.id)];
        // Cast to int, since a uint8_t would be printed as a character.
        for (std::size_t i = 0; i < row.rule.length; ++i) out << ' ' << static_cast<int>(bytes[i]);
        out << '\n';
    }
    return out.str();
}

// Settings that the text does not name keep their defaults. The first bad line ends the parse,
// with its number and text in `error`.
std::optional<SettingValues> ParseSettings(std::string_view text, std::string& error) {
    SettingValues values = DefaultSettings();
    int number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = std::min(text.find('\n'), text.size());
        if (!ParseLine(text.substr(0, end), values)) {
            error = "line " + std::to_string(number) + ": \"" + std::string(text.substr(0, end)) + "\"";
            return std::nullopt;
        }
        // Skips the newline too; min covers a last line without one, where end + 1 would pass the
        // end of the text.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return values;
}

SettingValues StateFile::Load() const {
    if (!Enabled()) return DefaultSettings();
    bool missing = false;
    const auto text = ReadSmallFile(m_path, missing);
    if (missing) return DefaultSettings();
    // Stays in place when the file could not be read or was too large; ParseSettings replaces it
    // with the offending line.
    std::string error = "cannot be read";
    const auto values = text ? ParseSettings(*text, error) : std::nullopt;
    if (values) return *values;
    std::cerr << "vrx4620-sim: state file " << m_path << " is corrupt (" << error << "); using the defaults\n";
    return DefaultSettings();
}

bool StateFile::Save(const SettingValues& values) const {
    return !Enabled() || WriteFileAtomically(m_path, FormatSettings(values));
}

// Save makes a temporary file in the directory and renames it over the file,
// so the directory must take new files; the file's own permissions do not matter.
bool StateFile::CheckWritable(std::string& error) const {
    if (!Enabled()) return true;
    struct stat info {};
    // A path that does not exist yet passes here, since Save will create it.
    if (::stat(m_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
        return false;
    }
    error = WhyNoNewFilesIn(DirectoryOf(m_path));
    return error.empty();
}

}  // namespace vrxsim
