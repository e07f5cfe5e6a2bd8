// Prints the versions of the VRX4620 board's MCU: a C++ program on
// libVRX4620. The port is VRX4620_PORT, else /dev/ttyS4.
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include <VRX4620.h>

namespace {

// Connects on construction and disconnects on every way out.
class Board {
public:
    Board() { Check(Connect(), "connect to the board"); }
    ~Board() { Disconnect(); }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    static void Check(int result, const std::string& action) {
        if (result != DEV_OK) {
            throw std::runtime_error("cannot " + action + " (result " + std::to_string(result) + ")");
        }
    }
};

}  // namespace

int main() {
    try {
        Board board;
        int firmware = 0, pcb = 0, boot_loader = 0;
        Board::Check(GetMCUVersion(&firmware), "read the MCU firmware version");
        Board::Check(GetBLVersion(&boot_loader), "read the boot loader version");
        Board::Check(GetHWVersion(&pcb), "read the PCB revision");
        char firmware_name[16];
        std::snprintf(firmware_name, sizeof firmware_name, "VRX46M%02d", firmware);
        std::cout << "MCU firmware " << firmware_name << ", boot loader " << boot_loader << ", PCB "
                  << static_cast<char>('A' + pcb) << '\n';
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
        return 1;
    }
    return 0;
}
