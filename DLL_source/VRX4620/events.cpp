#include "events.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "VRX4620.h"

namespace vrx {
namespace {

std::atomic<KeyCallBackFunction> key_callback{nullptr};
std::atomic<SystemAlarmCallBackFunction> alarm_callback{nullptr};

// The receiver goes back to the port at once; the callback may block as long
// as it likes. A thread that cannot be started loses its event.
template <class Step>
void RunDetached(Step&& step) {
    try {
        std::thread(std::forward<Step>(step)).detach();
    } catch (const std::system_error&) {
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RunKeyStep() {
    // Read again: an unregistration since the event arrived is honoured.
    if (const KeyCallBackFunction callback = key_callback.load()) callback();
}

void RunAlarmStep(unsigned int code) {
    if (const SystemAlarmCallBackFunction callback = alarm_callback.load()) callback(code);
}

}  // namespace

void RouteEvent(std::uint8_t command, const std::uint8_t* payload, std::int32_t length) {
    if (length != 1) return;
    if (command == EVENT_KEY && payload[0] == KEY_CODE_SLEEP && key_callback.load()) {
        RunDetached(RunKeyStep);
    } else if (command == EVENT_SYSTEM_ALARM && alarm_callback.load()) {
        const unsigned int code = payload[0];
        RunDetached([code] { RunAlarmStep(code); });
    }
}

}  // namespace vrx

extern "C" {

VRX4620_API void RegisterKeyCallBackFunction(KeyCallBackFunction callback) { vrx::key_callback.store(callback); }

VRX4620_API void RegisterSystemAlarmCallBackFunction(SystemAlarmCallBackFunction callback) {
    vrx::alarm_callback.store(callback);
}

}
