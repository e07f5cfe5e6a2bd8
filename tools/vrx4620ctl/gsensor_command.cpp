// gsensor read / write / axes: register access to the accelerometer behind the MCU.
#include <CLI/CLI.hpp>
#include <VRX4620.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "command_registry.h"
#include "device_session.h"
#include "gsensor_registers.h"
#include "text_parsing.h"

namespace vrxctl {
namespace {

constexpr std::string_view READ_USAGE =
    "usage: vrx4620ctl gsensor read REG [COUNT]   (REG 0..57 or a register name, COUNT 1..127)";
constexpr std::string_view WRITE_USAGE =
    "usage: vrx4620ctl gsensor write REG BYTE...  (REG 29..57 or a register name, BYTE in hexadecimal: 0A or "
    "0x0A, at most 64 and none past register 57)";

struct RegisterRead {
    int address = 0;
    int count = 1;
};

struct RegisterWrite {
    int address = 0;
    std::vector<std::uint8_t> bytes;
};

Checked<RegisterRead> ParseRead(const std::string& address_text, const std::string& count_text) {
    std::optional<int> address = ParseGsensorRegister(address_text);
    std::optional<int> count = ParseDecimal(count_text);
    if (!address) {
        return {std::nullopt, "REG takes a register number 0..57 (decimal or 0x hex) or a register name, not '" +
                                  address_text + "'"};
    }
    if (!count || *count < 1 || *count > GSENSOR_MAX_READ_COUNT) {
        return {std::nullopt, "COUNT takes 1..127, not '" + count_text + "'"};
    }
    return {RegisterRead{*address, *count}, {}};
}

Checked<RegisterWrite> ParseWrite(const std::string& address_text, const std::vector<std::string>& byte_texts) {
    std::optional<int> address = ParseGsensorRegister(address_text);
    if (!address || *address < GSENSOR_FIRST_WRITABLE) {
        return {std::nullopt,
                "REG takes a writable register 29..57 (decimal or 0x hex) or its name, not '" + address_text + "'"};
    }
    std::size_t room = static_cast<std::size_t>(std::min(GSENSOR_LAST_REGISTER - *address + 1, GSENSOR_MAX_WRITE_COUNT));
    if (byte_texts.size() > room) {
        return {std::nullopt,
                "at most " + std::to_string(room) + " bytes fit from register " + std::to_string(*address)};
    }
    RegisterWrite write{*address, {}};
    for (const std::string& text : byte_texts) {
        std::optional<int> byte = ParseHexByte(text);
        if (!byte) {
            return {std::nullopt, "BYTE takes one hexadecimal byte such as 0A or 0x0A, not '" + text + "'"};
        }
        write.bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return {write, {}};
}

Json RegisterJson(int address) {
    return {{"register", address}, {"name", GsensorRegisterName(address)}};
}

int ReadRegisters(const CommandOutput& output, const RegisterRead& read) {
    // Registers the MCU leaves out of a short answer read as zero.
    std::vector<char> buffer(static_cast<std::size_t>(read.count), 0);
    int result = GetGsensorData(read.address, buffer.data(), read.count);
    if (result != DEV_OK) {
        return output.ReportFailure("gsensor read", result);
    }
    std::vector<std::uint8_t> values(buffer.begin(), buffer.end());
    if (output.WantsJson()) {
        Json object = RegisterJson(read.address);
        object["values"] = values;
        object["text"] = HexDump(values);
        output.PrintJson(object);
    } else {
        output.PrintLine(HexDump(values));
    }
    return EXIT_SUCCEEDED;
}

// "register 45 (POWER_CTL)", or "registers 30 (OFSX) to 32 (OFSZ)".
std::string RegisterSpan(int first, std::size_t count) {
    auto named = [](int address) {
        return std::to_string(address) + " (" + std::string(GsensorRegisterName(address)) + ")";
    };
    if (count == 1) {
        return "register " + named(first);
    }
    return "registers " + named(first) + " to " + named(first + static_cast<int>(count) - 1);
}

int WriteRegisters(const CommandOutput& output, const RegisterWrite& write) {
    std::vector<char> data(write.bytes.begin(), write.bytes.end());
    int result = SetGsensorData(write.address, data.data(), static_cast<int>(data.size()));
    if (result != DEV_OK) {
        return output.ReportFailure("gsensor write", result);
    }
    if (output.WantsJson()) {
        Json object = RegisterJson(write.address);
        object["written"] = write.bytes;
        output.PrintJson(object);
    } else {
        output.PrintLine("wrote " + HexDump(write.bytes) + "to " + RegisterSpan(write.address, write.bytes.size()));
    }
    return EXIT_SUCCEEDED;
}

std::string AxisText(char axis, int counts, int counts_per_g) {
    char text[64];
    std::snprintf(text, sizeof text, "%c: %6d LSB  %7.3f g", axis, counts, static_cast<double>(counts) / counts_per_g);
    return text;
}

Json AxisJson(int counts, int counts_per_g) {
    return {{"lsb", counts}, {"g", static_cast<double>(counts) / counts_per_g}};
}

// DATA_FORMAT and the six data registers after it, in one request.
int ReadAxes(const CommandOutput& output) {
    constexpr int FORMAT_AND_DATA = 7;
    std::array<char, FORMAT_AND_DATA> buffer{};
    int result = GetGsensorData(GSENSOR_DATA_FORMAT, buffer.data(), FORMAT_AND_DATA);
    if (result != DEV_OK) {
        return output.ReportFailure("gsensor axes", result);
    }
    std::array<std::uint8_t, FORMAT_AND_DATA> bytes{};
    std::ranges::copy(buffer, bytes.begin());
    std::uint8_t data_format = bytes[0];
    Acceleration acceleration = DecodeAcceleration(std::span<const std::uint8_t, 6>(bytes.data() + 1, 6));
    int counts_per_g = CountsPerG(data_format);
    if (output.WantsJson()) {
        output.PrintJson({{"x", AxisJson(acceleration.x, counts_per_g)},
                          {"y", AxisJson(acceleration.y, counts_per_g)},
                          {"z", AxisJson(acceleration.z, counts_per_g)},
                          {"data_format", data_format},
                          {"range_g", RangeG(data_format)},
                          {"lsb_per_g", counts_per_g}});
    } else {
        output.PrintLine(AxisText('X', acceleration.x, counts_per_g));
        output.PrintLine(AxisText('Y', acceleration.y, counts_per_g));
        output.PrintLine(AxisText('Z', acceleration.z, counts_per_g));
        output.PrintLine("range +-" + std::to_string(RangeG(data_format)) + " g, " + std::to_string(counts_per_g) +
                         " LSB/g");
    }
    return EXIT_SUCCEEDED;
}

}  // namespace

void SetUpGsensorRead(CLI::App& read, CommandContext context) {
    auto address = std::make_shared<std::string>();
    auto count = std::make_shared<std::string>("1");
    read.add_option("REG", *address, "first register: 0..57 (decimal or 0x hex) or a name such as POWER_CTL")
        ->required();
    read.add_option("COUNT", *count, "number of registers, 1..127 (default 1)");
    WhenChosen(read, context, [address, count](const CommandOutput& output) {
        return RunChecked(output, ParseRead(*address, *count), READ_USAGE,
                          [&](const RegisterRead& request) { return ReadRegisters(output, request); });
    });
}

void SetUpGsensorWrite(CLI::App& write, CommandContext context) {
    auto address = std::make_shared<std::string>();
    auto bytes = std::make_shared<std::vector<std::string>>();
    write.add_option("REG", *address, "first register: 29..57 (decimal or 0x hex) or a name such as POWER_CTL")
        ->required();
    write.add_option("BYTE", *bytes, "bytes in hexadecimal, 0A or 0x0A")->required();
    WhenChosen(write, context, [address, bytes](const CommandOutput& output) {
        return RunChecked(output, ParseWrite(*address, *bytes), WRITE_USAGE,
                          [&](const RegisterWrite& request) { return WriteRegisters(output, request); });
    });
}

void SetUpGsensorAxes(CLI::App& axes, CommandContext context) { WhenChosenWithBoard(axes, context, ReadAxes); }

}  // namespace vrxctl
