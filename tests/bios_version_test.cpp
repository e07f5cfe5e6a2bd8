// The BIOS version exports over synthetic SMBIOS tables, read from the file
// named by VRX4620_SMBIOS_PATH. The caller's buffers are allocated at their
// exact size, so a write past them, like a read past the library's own
// buffers, stops the test under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "VRX4620.h"
#include "support/smbios_builder.h"

namespace {

using vrxtest::BiosInformation;
using vrxtest::Concat;
using vrxtest::EndOfTable;
using vrxtest::Filler;
using vrxtest::SmbiosBytes;
using vrxtest::SmbiosStructure;
using vrxtest::WithoutLast;

constexpr std::size_t TABLE_LIMIT = 64000;  // a table this long or longer is refused
constexpr std::size_t LONGEST_TABLE = TABLE_LIMIT - 1;
constexpr char UNTOUCHED = '#';

const std::vector<std::string> VERSION_1_02 = {"Vehicle Firmware Inc.", "1.02", "03/14/2024"};

SmbiosBytes Bios102() { return BiosInformation(2, VERSION_1_02); }

// "s1", "s2", ... "s<count>".
std::vector<std::string> NumberedStrings(int count) {
    std::vector<std::string> strings;
    for (int i = 1; i <= count; ++i) strings.push_back(std::string("s").append(std::to_string(i)));
    return strings;
}

// What the caller's buffer holds after a call: a zero-terminated string, or
// nothing written at all.
using NarrowAfter = std::optional<std::string>;
using WideAfter = std::optional<std::wstring>;
constexpr std::nullopt_t UNTOUCHED_BUFFER = std::nullopt;

// Points VRX4620_SMBIOS_PATH at a temporary table file for one test, and the
// library's trace at /dev/null so that the refusal notice stays off the
// terminal.
class BiosVersionTest : public testing::Test {
protected:
    void SetUp() override {
        char path[] = "/tmp/vrx4620-smbios-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_table_path = path;
        ::setenv("VRX4620_SMBIOS_PATH", path, 1);
        ::setenv("VRX4620_TRACE", "/dev/null", 1);
    }

    void TearDown() override {
        ::unsetenv("VRX4620_SMBIOS_PATH");
        ::unsetenv("VRX4620_TRACE");
        ::unlink(m_table_path.c_str());
    }

    void WriteTable(const SmbiosBytes& table) {
        std::ofstream out(m_table_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
        ASSERT_TRUE(out.good());
    }

    // Calls Get_BIOS_Version with a buffer of exactly `size` bytes.
    static void ExpectNarrow(unsigned size, bool result, const NarrowAfter& after) {
        ExpectCall<char>(Get_BIOS_Version, size, result, after);
    }

    // Calls Get_BIOS_Version_W with a buffer of exactly `count` characters.
    static void ExpectWide(unsigned count, bool result, const WideAfter& after) {
        ExpectCall<wchar_t>(Get_BIOS_Version_W, count, result, after);
    }

    template <class Char>
    static void ExpectCall(bool (*function)(Char*, unsigned), unsigned size, bool result,
                           const std::optional<std::basic_string<Char>>& after) {
        using Text = std::basic_string<Char>;
        // A zero-size allocation still has one byte; it must stay untouched too.
        const std::size_t allocated = std::max(size, 1u);
        std::unique_ptr<Char[]> buffer(new Char[allocated]);
        std::fill_n(buffer.get(), allocated, Char{UNTOUCHED});
        EXPECT_EQ(function(buffer.get(), size), result);
        if (after) {
            ASSERT_LT(after->size(), size);
            EXPECT_EQ(Text(buffer.get(), after->size() + 1), *after + Char{0});
        } else {
            EXPECT_EQ(Text(buffer.get(), allocated), Text(allocated, Char{UNTOUCHED}));
        }
    }

    std::string m_table_path;
};

struct TableCase {
    const char* name;
    SmbiosBytes table;
    unsigned size;  // of the caller's buffer
    bool result;
    NarrowAfter after;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

std::string PrintCase(const testing::TestParamInfo<TableCase>& info) { return info.param.name; }

class BiosVersionTableTest : public BiosVersionTest, public testing::WithParamInterface<TableCase> {};

TEST_P(BiosVersionTableTest, ReadsTheVersionOrFailsWithinItsBuffers) {
    const TableCase& c = GetParam();
    WriteTable(c.table);
    ExpectNarrow(c.size, c.result, c.after);
}

// Where the version is found, and what an absent or over-long one gives.
INSTANTIATE_TEST_SUITE_P(
    Tables, BiosVersionTableTest,
    testing::Values(
        TableCase{"VersionIsSecondString", Concat({Bios102(), EndOfTable()}), 32, true, "1.02"},
        TableCase{"VersionStringNumberZero", Concat({BiosInformation(0, VERSION_1_02), EndOfTable()}), 32, true,
                  ""},
        TableCase{"VersionStringNumberBeyondStrings", Concat({BiosInformation(4, VERSION_1_02), EndOfTable()}),
                  32, true, ""},
        TableCase{"SystemInformationAhead",
                  Concat({SmbiosStructure(vrxtest::SMBIOS_TYPE_SYSTEM, 0x1B, {"Maker", "VRX4620", "SN-0042"},
                                          {{4, 1}, {5, 2}, {7, 3}}),
                          Bios102(), EndOfTable()}),
                  32, true, "1.02"},
        TableCase{"OemStructureAhead",
                  Concat({SmbiosStructure(128, 0x09, {"oem"}, {{5, 1}}), Bios102(), EndOfTable()}), 32, true,
                  "1.02"},
        TableCase{"HighestOemTypeWithoutStringsAhead",
                  Concat({SmbiosStructure(255, 0x20, {}), Bios102(), EndOfTable()}), 32, true, "1.02"},
        // More strings than a string number can name: 0 still means none.
        TableCase{"VersionIsString255", BiosInformation(255, NumberedStrings(300)), 32, true, "s255"},
        TableCase{"VersionStringNumberZeroAmong300", BiosInformation(0, NumberedStrings(300)), 32, true, ""},
        TableCase{"Version31CharsFits32", BiosInformation(1, {std::string(31, 'v')}), 32, true,
                  std::string(31, 'v')},
        TableCase{"Version32CharsTooLongFor32", BiosInformation(1, {std::string(32, 'v')}), 32, false, ""},
        TableCase{"ZeroSizeBufferNotWritten", Bios102(), 0, false, UNTOUCHED_BUFFER},
        // The version field holds 999 characters; a longer string is cut.
        TableCase{"VersionCutTo999Chars", BiosInformation(1, {std::string(1200, 'v')}), 1000, true,
                  std::string(999, 'v')},
        // The zero bytes behind the table read as an empty BIOS Information structure.
        TableCase{"NoBiosInformation",
                  Concat({SmbiosStructure(vrxtest::SMBIOS_TYPE_SYSTEM, 0x1B, {"Maker"}), EndOfTable()}), 32, true,
                  ""},
        TableCase{"EmptyTable", {}, 32, true, ""}),
    PrintCase);

// Tables whose lengths point anywhere: every case must stay inside the
// library's 64000-byte buffers.
INSTANTIATE_TEST_SUITE_P(
    MalformedTables, BiosVersionTableTest,
    testing::Values(
        TableCase{"FormattedLengthBeyondTable", {0x00, 0xFF, 0x00, 0x00, 0x00, 0x01, 'A', 0, 0}, 32, true,
                  ""},
        TableCase{"FormattedAreaPastBufferEnd", Concat({Filler(LONGEST_TABLE - 4), {0x00, 0xFF, 0x00, 0x00}}), 32,
                  false, UNTOUCHED_BUFFER},
        TableCase{"StringSetUnterminatedAtTableEnd",
                  Concat({Filler(LONGEST_TABLE - (Bios102().size() - 2)), WithoutLast(Bios102(), 2)}), 32, false,
                  UNTOUCHED_BUFFER},
        // The last string's zero is the table's last byte; the first zero
        // behind the table closes the set.
        TableCase{"StringSetClosedByLastBufferByte",
                  Concat({Filler(LONGEST_TABLE - (Bios102().size() - 1)), WithoutLast(Bios102(), 1)}), 32, true,
                  "1.02"},
        TableCase{"TypeByteIsLastTableByte", Concat({Filler(LONGEST_TABLE - 1), {0x00}}), 32, true, ""},
        TableCase{"NextStructureAtLastBufferByte", Filler(LONGEST_TABLE), 32, false, UNTOUCHED_BUFFER},
        // 64000 bytes from offset 0 do not fit the 64000-byte structure copy.
        TableCase{"BiosStructureFillsWholeBuffer",
                  WithoutLast(BiosInformation(1, {std::string(LONGEST_TABLE - vrxtest::BIOS_INFORMATION_LENGTH - 1,
                                                              'v')}),
                              1),
                  1000, false, UNTOUCHED_BUFFER},
        TableCase{"TableOf64000Bytes", Concat({Bios102(), Filler(TABLE_LIMIT - Bios102().size())}), 32, false,
                  UNTOUCHED_BUFFER},
        TableCase{"TableOf64001Bytes", Concat({Bios102(), Filler(TABLE_LIMIT + 1 - Bios102().size())}), 32, false,
                  UNTOUCHED_BUFFER},
        TableCase{"TableOf200000Bytes", Concat({Bios102(), Filler(200000 - Bios102().size())}), 32, false,
                  UNTOUCHED_BUFFER}),
    PrintCase);

TEST_F(BiosVersionTest, TableLengthsAreTheIntendedOnes) {
    // Guards the malformed cases above against a builder that drifts.
    EXPECT_EQ(Concat({Filler(LONGEST_TABLE - 4), {0x00, 0xFF, 0x00, 0x00}}).size(), LONGEST_TABLE);
    EXPECT_EQ(Concat({Filler(LONGEST_TABLE - (Bios102().size() - 2)), WithoutLast(Bios102(), 2)}).size(),
              LONGEST_TABLE);
    EXPECT_EQ(Concat({Bios102(), Filler(TABLE_LIMIT - Bios102().size())}).size(), TABLE_LIMIT);
    EXPECT_EQ(Filler(LONGEST_TABLE).size(), LONGEST_TABLE);
}

TEST_F(BiosVersionTest, NullBufferIsRefused) {
    WriteTable(Bios102());
    EXPECT_FALSE(Get_BIOS_Version(nullptr, 32));
    EXPECT_FALSE(Get_BIOS_Version_W(nullptr, 32));
}

TEST_F(BiosVersionTest, UnreadableTableFailsWithoutFallback) {
    for (const char* path : {"/nonexistent/vrx4620/DMI", "/tmp", "/dev/zero"}) {
        SCOPED_TRACE(path);
        ::setenv("VRX4620_SMBIOS_PATH", path, 1);
        ExpectNarrow(32, false, UNTOUCHED_BUFFER);
        ExpectWide(32, false, UNTOUCHED_BUFFER);
    }
}

// A FIFO without a writer would block the reader; the export fails at once.
// Should it ever wait, a writer is opened and closed so that the test ends.
TEST_F(BiosVersionTest, FifoAsTableFailsWithoutWaitingForAWriter) {
    const std::string fifo = m_table_path + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("VRX4620_SMBIOS_PATH", fifo.c_str(), 1);
    auto call = std::async(std::launch::async, [] {
        char version[32];
        return Get_BIOS_Version(version, sizeof version);
    });
    if (call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "Get_BIOS_Version waits on a FIFO";
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_FALSE(call.get());
    ::unlink(fifo.c_str());
}

TEST_F(BiosVersionTest, EveryCallReadsTheTableAfresh) {
    WriteTable(Bios102());
    ExpectNarrow(32, true, "1.02");
    WriteTable(BiosInformation(1, {"2.10"}));
    ExpectNarrow(32, true, "2.10");
}

TEST_F(BiosVersionTest, WorksWithoutTheLink) {
    WriteTable(Bios102());
    Disconnect();
    ExpectNarrow(32, true, "1.02");
}

// The wide buffer must hold the characters and the terminating zero.
TEST_F(BiosVersionTest, WideVariantNeedsRoomForTheZero) {
    const std::string version(31, 'v');
    WriteTable(BiosInformation(1, {version}));
    const std::wstring wide(version.begin(), version.end());
    ExpectWide(0, false, UNTOUCHED_BUFFER);
    ExpectWide(31, false, UNTOUCHED_BUFFER);
    ExpectWide(32, true, wide);
    ExpectWide(1000, true, wide);
}

TEST_F(BiosVersionTest, WideVariantFailsWhereTheNarrowOneDoes) {
    WriteTable(BiosInformation(1, {std::string(1200, 'v')}));
    ExpectWide(999, false, UNTOUCHED_BUFFER);  // 999 characters after the cut
    ExpectWide(1000, true, std::wstring(999, L'v'));
    WriteTable(Concat({Bios102(), Filler(TABLE_LIMIT - Bios102().size())}));
    ExpectWide(32, false, UNTOUCHED_BUFFER);
}

// The conversion follows the current locale; these run in UTF-8.
class BiosVersionUtf8Test : public BiosVersionTest {
protected:
    void SetUp() override {
        BiosVersionTest::SetUp();
        m_previous_locale = std::setlocale(LC_CTYPE, nullptr);
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, m_previous_locale.c_str());
        BiosVersionTest::TearDown();
    }

    std::string m_previous_locale;
};

// Two bytes become one character, but the room needed is counted in the
// narrow string's bytes.
TEST_F(BiosVersionUtf8Test, ConvertsMultibyteCharacters) {
    WriteTable(BiosInformation(1, {"R\xC3\xBC" "1.0"}));  // "R\u00FC1.0", 6 bytes
    ExpectWide(6, false, UNTOUCHED_BUFFER);
    ExpectWide(7, true, L"R\u00FC" L"1.0");
}

// A version the locale cannot convert fails as a whole; no part of it
// reaches the caller.
TEST_F(BiosVersionUtf8Test, UnconvertibleVersionFails) {
    WriteTable(BiosInformation(1, {"1.0\xFF"}));  // never valid UTF-8
    ExpectNarrow(32, true, "1.0\xFF");
    ExpectWide(32, false, UNTOUCHED_BUFFER);
}

}  // namespace
