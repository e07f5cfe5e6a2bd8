// What the round-trip benchmark takes from the system it runs on: the board
// it measures against, and the process's CPU time.
#pragma once

#include <string>

// The simulated board for the library to connect to. On Linux a simulator in
// a child process, which the library finds through VRX4620_PORT (its trace
// goes to /dev/null unless VRX4620_TRACE says otherwise); on Windows the
// board on COM5, started beforehand (under Wine by scripts/test-windows.sh),
// as the library reads no environment there.
class BenchBoard {
public:
    BenchBoard() = default;
    ~BenchBoard();
    BenchBoard(const BenchBoard&) = delete;
    BenchBoard& operator=(const BenchBoard&) = delete;

    // False when there is no board to measure against.
    bool Start();
    // The port the library connects to, for messages.
    const std::string& Port() const { return m_port; }

private:
    std::string m_port;
    long m_child = -1;
};

// User and system time of the whole process, in seconds.
double ProcessCpuSeconds();
