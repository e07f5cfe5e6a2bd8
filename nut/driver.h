// The driver at work: reads the board and the service's policy once per poll
// interval (and at each alarm), publishes the table's variables on the driver
// socket, and carries out upsd's SET and INSTCMD on the board.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_link.h"
#include "driver_options.h"
#include "driver_socket.h"
#include "nut_table.h"
#include "policy_view.h"
#include "published_state.h"

namespace vrxnut {

using Logger = std::function<void(const std::string& line)>;

class Driver {
public:
    // `wake`: signalled at each alarm; it outlives the driver.
    Driver(DriverSettings settings, std::unique_ptr<DriverSocket> socket, const vrx::runtime::WakeEvent& wake,
           Logger log, int debug);

    // Serves until `stop_fd` becomes readable (the stop signals), reading the
    // board again at each alarm.
    void Run(int stop_fd);

    // One reading of the board and the policy, published (public for the first one before Run).
    void Refresh();

private:
    void OnLine(ClientId client, const std::vector<std::string>& words);
    void Publish(const Lines& lines);
    int SetVariable(const std::vector<std::string>& words);
    int RunCommand(const std::vector<std::string>& words);
    void PublishValue(const NutVariable& variable, const std::optional<std::string>& value, Lines& lines);

    DriverSettings m_settings;
    std::unique_ptr<DriverSocket> m_socket;
    const vrx::runtime::WakeEvent& m_wake;
    BoardLink m_board;
    Logger m_log;
    int m_debug;
    PublishedState m_state;
    BoardReading m_last_reading;  // the last that answered
    std::string m_control_socket;
};

}  // namespace vrxnut
