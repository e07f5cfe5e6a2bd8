/*
 * Holds a constant table of the board's settings and checks bytes from the host or the state file
 * against it. The position of a row equals the number of its Setting id, which lets RowOf and the
 * arrays of stored values index directly, while lookups by code or key search the rows. The table
 * is built and its order checked at compile time, so nothing has to be initialised at run time.
 */
#include "setting_table.h"

#include <algorithm>

namespace vrxsim {
namespace {

// Builds the rule for one row from its value bytes. More than five byte rules would run past the
// array, which stops the compilation because ROWS is constexpr. Slots beyond `length` keep the
// any-byte rule and are not consulted.
constexpr PayloadRule Value(std::initializer_list<ByteRule> bytes, std::uint8_t prefix = 0) {
    PayloadRule rule;
    rule.prefix = prefix;
    rule.length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), rule.bytes.begin());
    return rule;
}

constexpr ByteRule HOUR = Range(0, 23);
constexpr ByteRule MINUTE = Range(0, 59);
constexpr ByteRule LED = Range(0, 2);
constexpr ByteRule FAN = Range(0, 100);
constexpr ByteRule SWITCH = Range(0, 1);

// Bit layouts of the switch bytes: WWAN wake-up 1, WWAN 1, WWAN 2; WiFi 1 and
// the second WiFi switch; four USB switches; the watchdog enable; four outputs.
constexpr std::uint8_t WWAN_BITS = 0x0B;
constexpr std::uint8_t WIFI_BITS = 0x09;
constexpr std::uint8_t FOUR_BITS = 0x0F;
constexpr std::uint8_t WATCHDOG_ENABLE_BIT = 0x80;

// The second argument of Value is the count of leading zero bytes: sim_card takes the two-byte
// payload 00 01 but stores the single byte 01.
constexpr std::array<SettingRow, SETTING_COUNT> ROWS = {{
    {Setting::DelayOption, "delay_option", 0x11, true, Value({AnyByte()}), {0x00}},
    {Setting::BatteryOption, "battery_option", 0x12, true, Value({Range(0, 3)}), {0}},
    {Setting::WakeupTime, "wakeup_time", 0x13, true, Value({HOUR, MINUTE, MINUTE}), {0, 0, 0}},
    {Setting::Wwan, "wwan", 0x15, true, Value({BitsOf(WWAN_BITS)}), {0x02}},
    {Setting::Wifi, "wifi", 0x16, true, Value({BitsOf(WIFI_BITS)}), {0x09}},
    {Setting::Bluetooth, "bluetooth", 0x17, true, Value({SWITCH}), {1}},
    {Setting::Gps, "gps", 0x18, true, Value({SWITCH}), {1}},
    {Setting::Usb, "usb", 0x19, true, Value({BitsOf(FOUR_BITS)}), {0x0F}},
    {Setting::RtcWakeup, "rtc_wakeup", 0x1B, true, Value({SWITCH}), {0}},
    // Written under two codes, read together under 0x1C.
    {Setting::WatchdogEnable, "watchdog_enable", 0x1C, false, Value({BitsOf(WATCHDOG_ENABLE_BIT)}), {0x00}},
    {Setting::WatchdogTimeout, "watchdog_timeout", 0x1D, false, Value({Range(3, 255)}), {30}},
    {Setting::Outputs, "outputs", 0x21, true, Value({BitsOf(FOUR_BITS)}), {0x00}},
    {Setting::SimCard, "sim_card", 0x2D, true, Value({SWITCH}, 1), {0}},
    {Setting::Leds, "leds", 0x33, true, Value({LED, LED, LED, LED, LED}), {0, 0, 0, 0, 0}},
    {Setting::WakeOnLan, "wake_on_lan", 0x36, true, Value({SWITCH}), {0}},
    {Setting::External12V, "external_12v", 0x37, true, Value({SWITCH}), {0}},
    {Setting::FanValues, "fan_values", 0x41, true, Value({FAN, FAN, FAN}), {50, 50, 50}},
    {Setting::FanMode, "fan_mode", 0x43, true, Value({SWITCH}), {0}},
}};

// Catches swapped rows and also a row left out: the last element would then be zero-filled, with
// id 0 at index 17.
constexpr bool RowsFollowIds() {
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (static_cast<std::size_t>(ROWS[i].id) != i) return false;
    }
    return true;
}
static_assert(RowsFollowIds(), "one row per setting, in the order of the Setting ids");

}  // namespace

// The length check comes first and keeps the index inside `bytes`.
bool PayloadRule::AcceptsValue(std::span<const std::uint8_t> value) const {
    if (value.size() != length) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!bytes[i].Accepts(value[i])) return false;
    }
    return true;
}

bool PayloadRule::AcceptsPayload(std::span<const std::uint8_t> payload) const {
    // The exact size makes the split below valid. For sim_card, 00 01 passes, 01 01 fails on its
    // prefix and a lone 01 fails here.
    if (payload.size() != static_cast<std::size_t>(prefix) + length) return false;
    const auto head = payload.first(prefix);
    if (std::any_of(head.begin(), head.end(), [](std::uint8_t b) { return b != 0; })) return false;
    return AcceptsValue(payload.subspan(prefix));
}

std::span<const SettingRow> SettingRows() { return ROWS; }

// Does no range check: `id` must be a real setting, not Setting::Count.
const SettingRow& RowOf(Setting id) { return ROWS[static_cast<std::size_t>(id)]; }

// The pointer refers to the static table, so it stays valid; an unknown code gives null.
const SettingRow* FindSettingByCode(std::uint8_t code) {
    const auto it = std::find_if(ROWS.begin(), ROWS.end(), [code](const SettingRow& s) { return s.code == code; });
    return it == ROWS.end() ? nullptr : &*it;
}

const SettingRow* FindSettingByKey(std::string_view key) {
    const auto it = std::find_if(ROWS.begin(), ROWS.end(), [key](const SettingRow& s) { return key == s.key; });
    return it == ROWS.end() ? nullptr : &*it;
}

// Bytes past a setting's length stay zero, so fan_values starts as 50 50 50 0 0.
SettingValues DefaultSettings() {
    SettingValues values{};
    for (const SettingRow& row : ROWS) values[static_cast<std::size_t>(row.id)] = row.defaults;
    return values;
}

}  // namespace vrxsim
