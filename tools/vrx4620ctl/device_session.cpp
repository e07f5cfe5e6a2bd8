#include "device_session.h"

#include <VRX4620.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "library_environment.h"
#include "port_diagnosis.h"

namespace vrxctl {
namespace {

constexpr auto BUSY_RETRY_PAUSE = std::chrono::milliseconds(200);

}  // namespace

int ReportNoAnswer(const CommandOutput& output, const std::string& port) {
    return output.Report(Failure::NoAnswer, "the board does not answer on " + port, {{"port", port}});
}

bool BoardAnswers() {
    int version = 0;
    const int result = GetMCUVersion(&version);
    // A board that went away with its line fails the write instead.
    return result != DEV_ERR_TIMEOUT && result != DEV_ERR_WRITE_FAILED && result != DEV_ERR_NOT_CONNECTED;
}

DeviceSession::DeviceSession() : m_connect_result(Connect()) {}

DeviceSession::~DeviceSession() {
    if (Connected()) {
        Disconnect();
    }
}

bool DeviceSession::Connected() const { return m_connect_result == DEV_OK; }

int RunConnected(const CommandOutput& output, const std::function<int()>& work, FirstRequest first) {
    const std::string port = LibraryPort();
    const auto give_up = std::chrono::steady_clock::now() + PortWait();
    bool told_waiting = false;
    while (true) {
        DeviceSession session;
        if (session.Connected()) {
            if (first == FirstRequest::Probe && !BoardAnswers()) return ReportNoAnswer(output, port);
            return work();
        }
        const PortDiagnosis diagnosis = DiagnosePort(port);
        if (diagnosis.failure != Failure::PortInUse || std::chrono::steady_clock::now() >= give_up) {
            return output.Report(diagnosis.failure, diagnosis.message, diagnosis.details);
        }
        if (!told_waiting) {
            std::cerr << "vrx4620ctl: " << diagnosis.message.substr(0, diagnosis.message.find(';'))
                      << "; waiting for it" << std::endl;
            told_waiting = true;
        }
        std::this_thread::sleep_for(BUSY_RETRY_PAUSE);
    }
}

}  // namespace vrxctl
