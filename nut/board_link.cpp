#include "board_link.h"

#include <VRX4620.h>

#include <cstdlib>
#include <deque>

namespace vrxnut {
namespace {

// The library's callback is a plain function: the alarms it brings wait here.
struct AlarmInbox {
    std::mutex mutex;
    std::deque<AlarmSeen> alarms;
    const vrx::runtime::WakeEvent* wake = nullptr;
};

AlarmInbox& Inbox() {
    static AlarmInbox inbox;
    return inbox;
}

constexpr std::size_t MAX_KEPT_ALARMS = 256;

void VRX4620_CALLBACK OnAlarm(unsigned int code) {
    AlarmInbox& inbox = Inbox();
    std::lock_guard lock(inbox.mutex);
    if (inbox.alarms.size() == MAX_KEPT_ALARMS) inbox.alarms.pop_front();
    inbox.alarms.push_back({std::chrono::steady_clock::now(), code});
    if (inbox.wake) inbox.wake->Signal();
}

}  // namespace

const vrxctl::Values* BoardReading::Of(std::string_view setting) const {
    const auto found = values.find(setting);
    return found == values.end() ? nullptr : &found->second;
}

BoardLink::BoardLink(const std::string& port, const vrx::runtime::WakeEvent* wake) {
    ::setenv("VRX4620_PORT", port.c_str(), 1);
    {
        std::lock_guard lock(Inbox().mutex);
        Inbox().wake = wake;
    }
    RegisterSystemAlarmCallBackFunction(OnAlarm);
}

BoardLink::~BoardLink() {
    RegisterSystemAlarmCallBackFunction(nullptr);
    if (m_connected) Disconnect();
    std::lock_guard lock(Inbox().mutex);
    Inbox().wake = nullptr;
}

bool BoardLink::EnsureConnected() {
    if (!m_connected) m_connected = Connect() == DEV_OK;
    return m_connected;
}

BoardReading BoardLink::Read(std::span<const std::string_view> settings) {
    BoardReading reading;
    if (!EnsureConnected()) return reading;
    for (const std::string_view name : settings) {
        const vrxctl::Setting* setting = vrxctl::FindSetting(name);
        if (setting == nullptr || !setting->Readable()) continue;
        vrxctl::Reading read = vrxctl::ReadSetting(*setting);
        if (read.result != DEV_OK) {
            if (read.result == DEV_ERR_NOT_CONNECTED) {
                Disconnect();
                m_connected = false;
            }
            return reading;
        }
        reading.values.emplace(std::string(name), std::move(read.values));
    }
    reading.answering = true;
    return reading;
}

int BoardLink::ChangeField(std::string_view name, std::size_t field, int value) {
    const vrxctl::Setting* setting = vrxctl::FindSetting(name);
    if (setting == nullptr || !setting->Writable() || field >= setting->fields.size()) return DEV_ERR_ARGUMENT_RANGE;
    if (!EnsureConnected()) return DEV_ERR_NOT_CONNECTED;
    vrxctl::Reading current = vrxctl::ReadSetting(*setting);
    if (current.result != DEV_OK) return current.result;
    current.values[field] = value;
    return vrxctl::WriteSetting(*setting, current.values);
}

std::vector<AlarmSeen> BoardLink::RecentAlarms(std::chrono::steady_clock::duration span) {
    AlarmInbox& inbox = Inbox();
    std::lock_guard lock(inbox.mutex);
    const auto since = std::chrono::steady_clock::now() - span;
    while (!inbox.alarms.empty() && inbox.alarms.front().when < since) inbox.alarms.pop_front();
    return {inbox.alarms.begin(), inbox.alarms.end()};
}

}  // namespace vrxnut
