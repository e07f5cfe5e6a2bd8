// What the bus's methods need beyond the settings table: the polkit action
// each change needs (one table), and the D-Bus error of a failed board
// request, named after its result code.
#pragma once

#include <string>
#include <string_view>

namespace vrxd {

inline constexpr std::string_view SET_MODULES_ACTION = "io.vrx4620.board.set-modules";
inline constexpr std::string_view SET_IO_ACTION = "io.vrx4620.board.set-io";
inline constexpr std::string_view SET_POWER_ACTION = "io.vrx4620.board.set-power";
inline constexpr std::string_view HOLD_PROFILE_ACTION = "io.vrx4620.profile.hold";

// The action that changing `setting` (a name vrx4620ctl set takes) needs;
// empty for a name the table lacks, which nobody may change.
std::string_view ActionForSetting(std::string_view setting);

// "io.vrx4620.Board1.Error.Timeout" for DEV_ERR_TIMEOUT, ...Refused for an
// MCU status.
std::string ErrorNameForResult(int result);
// "set wwan failed: DEV_ERR_TIMEOUT: the board did not answer within one second."
std::string FailureMessage(std::string_view request, int result);

}  // namespace vrxd
