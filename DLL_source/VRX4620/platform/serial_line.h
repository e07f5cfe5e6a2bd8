// The serial line to the MCU: a raw, exclusive, 115200 8N1 line with DTR and
// RTS cleared, whose original settings come back when it is closed. The
// library's link uses it through Transport; the board service holds one
// itself.
#pragma once

#include <memory>

#include "transport.h"

namespace vrx::platform {

class SerialLine final : public Transport {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens `path` exclusively.
    bool Open(const char* path, PortError& error) override;
    bool Configure(PortError& error) override;
    bool Purge(PortError& error) override;
    void Close() override;

    bool Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds timeout) override;
    PortWaiter::Outcome WaitForInput(PortWaiter& waiter) override;
    std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;

    PortHandle Handle() const { return m_handle; }

private:
    PortHandle m_handle = NO_PORT;
    struct SavedSettings;
    std::unique_ptr<SavedSettings> m_saved;
};

}  // namespace vrx::platform
