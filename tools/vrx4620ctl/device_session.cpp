#include "device_session.h"

#include <VRX4620.h>

#include "library_environment.h"

namespace vrxctl {

DeviceSession::DeviceSession() : m_connect_result(Connect()) {}

DeviceSession::~DeviceSession() {
    if (Connected()) {
        Disconnect();
    }
}

bool DeviceSession::Connected() const { return m_connect_result == DEV_OK; }

int RunConnected(const CommandOutput& output, const std::function<int()>& work) {
    DeviceSession session;
    if (!session.Connected()) {
        return output.Report(Failure::PortError, "cannot open the board's serial port " + LibraryPort() + " (" +
                                    ResultText(session.ConnectResult()) + ")");
    }
    return work();
}

}  // namespace vrxctl
