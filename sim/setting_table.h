// The settings the host writes to the MCU, one row each: the command code
// that carries it, the shape of the write payload the host sends, its default
// and its name in the state file. The MCU stores what the host wrote and
// answers reads with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vrxsim {

enum class Setting : std::uint8_t {
    DelayOption,
    BatteryOption,
    WakeupTime,
    Wwan,
    Wifi,
    Bluetooth,
    Gps,
    Usb,
    RtcWakeup,
    WatchdogEnable,
    WatchdogTimeout,
    Outputs,
    SimCard,
    Leds,
    WakeOnLan,
    External12V,
    FanValues,
    FanMode,
    Count
};

inline constexpr std::size_t SETTING_COUNT = static_cast<std::size_t>(Setting::Count);
inline constexpr std::size_t MAX_SETTING_BYTES = 5;
inline constexpr std::size_t MAX_RULE_BYTES = 5;

// The values one payload byte may take: min..max with no bit outside mask.
struct ByteRule {
    std::uint8_t min = 0;
    std::uint8_t max = 0xFF;
    std::uint8_t mask = 0xFF;

    constexpr bool Accepts(std::uint8_t value) const {
        return value >= min && value <= max && (value & ~mask) == 0;
    }
};

constexpr ByteRule AnyByte() { return {}; }
constexpr ByteRule Range(std::uint8_t min, std::uint8_t max) { return {min, max, 0xFF}; }
constexpr ByteRule BitsOf(std::uint8_t mask) { return {0, 0xFF, mask}; }

// A write payload: `prefix` zero bytes, then `length` value bytes.
struct PayloadRule {
    std::uint8_t prefix = 0;
    std::uint8_t length = 0;
    std::array<ByteRule, MAX_RULE_BYTES> bytes{};

    // The value bytes alone (as stored and as saved).
    bool AcceptsValue(std::span<const std::uint8_t> value) const;
    // A whole write payload, prefix included.
    bool AcceptsPayload(std::span<const std::uint8_t> payload) const;
};

using SettingBytes = std::array<std::uint8_t, MAX_SETTING_BYTES>;
using SettingValues = std::array<SettingBytes, SETTING_COUNT>;

struct SettingRow {
    Setting id;
    const char* key;   // name in the state file and the status listing
    std::uint8_t code; // the KIND_SET code that writes it
    bool readable;     // a KIND_GET of the same code answers the stored bytes
    PayloadRule rule;
    SettingBytes defaults;
};

std::span<const SettingRow> SettingRows();
const SettingRow& RowOf(Setting id);
const SettingRow* FindSettingByCode(std::uint8_t code);
const SettingRow* FindSettingByKey(std::string_view key);
SettingValues DefaultSettings();

}  // namespace vrxsim
