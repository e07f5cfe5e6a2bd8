// VRX4620.dll as a Windows application uses it, through its import library,
// with COM5 reaching the simulated board (under Wine, a device mapping to the
// board's pseudo-terminal). scripts/test-windows.sh runs the Board and Bios
// tests with the board answering, SilentBoard with it stopped, and NoPort with
// COM5 mapped to nothing. VRX4620_SIM_CONSOLE names the board's console input.
#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "VRX4620.h"
#include "board_console.h"

namespace {

// Long enough for any event on a loaded machine; a wait only ends early.
constexpr DWORD EVENT_LIMIT_MS = 20000;
constexpr int ALARM_BURST = 100;

HANDLE key_seen = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
HANDLE alarm_seen = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
std::atomic<unsigned int> last_alarm{0};

void VRX4620_CALLBACK OnSleepKey() { ::SetEvent(key_seen); }

void VRX4620_CALLBACK OnSystemAlarm(unsigned int alarm_code) {
    last_alarm.store(alarm_code);
    ::SetEvent(alarm_seen);
}

bool Seen(HANDLE event) { return ::WaitForSingleObject(event, EVENT_LIMIT_MS) == WAIT_OBJECT_0; }

class Board : public ::testing::Test {
protected:
    void SetUp() override {
        ::ResetEvent(key_seen);
        ::ResetEvent(alarm_seen);
        ASSERT_EQ(Connect(), DEV_OK);
    }
    void TearDown() override {
        RegisterKeyCallBackFunction(nullptr);
        RegisterSystemAlarmCallBackFunction(nullptr);
        Disconnect();
    }
};

TEST_F(Board, IdentityIsTheBoards) {
    int major = 0, minor = 0;
    Get_DLL_Version(&major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    int mcu = 0, pcb = 0, dtp = 0, boot_loader = 0;
    EXPECT_EQ(GetMCUVersion(&mcu), DEV_OK);
    EXPECT_EQ(GetHWVersion(&pcb), DEV_OK);
    EXPECT_EQ(GetDTPVersion(&dtp), DEV_OK);
    EXPECT_EQ(GetBLVersion(&boot_loader), DEV_OK);
    EXPECT_EQ(mcu, 5);
    EXPECT_EQ(pcb, 2);  // revision C
    EXPECT_EQ(dtp, 3);
    EXPECT_EQ(boot_loader, 2);
}

TEST_F(Board, EveryCommandFamilyWritesAndReadsBack) {
    ASSERT_EQ(SetLoadDefault(), DEV_OK);

    ASSERT_EQ(SetAlarmTimer(21, 42, 7), DEV_OK);
    int hour = 0, minute = 0, second = 0;
    ASSERT_EQ(GetAlarmTimer(&hour, &minute, &second), DEV_OK);
    EXPECT_EQ(hour, 21);
    EXPECT_EQ(minute, 42);
    EXPECT_EQ(second, 7);

    ASSERT_EQ(SetWatchdogTimer(200), DEV_OK);
    int enabled = -1, timeout = 0;
    ASSERT_EQ(GetWatchdogConfig(&enabled, &timeout), DEV_OK);
    EXPECT_EQ(timeout, 200);

    ASSERT_EQ(SetMDOControl(1, 0, 1, 1), DEV_OK);
    int out[4] = {};
    ASSERT_EQ(GetMDOStatus(&out[0], &out[1], &out[2], &out[3]), DEV_OK);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 1);

    char device_id = 0;
    ASSERT_EQ(GetGsensorData(0, &device_id, 1), DEV_OK);
    EXPECT_EQ(static_cast<unsigned char>(device_id), 0xE5);

    EXPECT_EQ(SetLoadDefault(), DEV_OK);
}

TEST_F(Board, RefusedWriteReturnsTheMcusStatus) {
    const char value = 0x55;
    EXPECT_EQ(SetGsensorData(1, &value, 1), 2);  // a reserved register
    EXPECT_EQ(SetWatchdogTimer(2), DEV_ERR_ARGUMENT_RANGE);
}

TEST_F(Board, EventsReachStdcallCallbacks) {
    RegisterKeyCallBackFunction(OnSleepKey);
    RegisterSystemAlarmCallBackFunction(OnSystemAlarm);
    ASSERT_TRUE(TellBoard("key\nalarm 0x04\n"));
    EXPECT_TRUE(Seen(key_seen));
    ASSERT_TRUE(Seen(alarm_seen));
    EXPECT_EQ(last_alarm.load(), 0x04u);
}

TEST_F(Board, DisconnectWhileEventsArriveEndsTheLinkAndConnectResumesIt) {
    RegisterSystemAlarmCallBackFunction(OnSystemAlarm);
    std::string burst;
    for (int i = 0; i < ALARM_BURST; ++i) burst += "alarm 0x10\n";
    ASSERT_TRUE(TellBoard(burst));
    ASSERT_TRUE(Seen(alarm_seen));
    EXPECT_EQ(Disconnect(), 0);
    int mcu = 0;
    EXPECT_EQ(GetMCUVersion(&mcu), DEV_ERR_NOT_CONNECTED);

    RegisterSystemAlarmCallBackFunction(nullptr);
    ASSERT_EQ(Connect(), DEV_OK);
    EXPECT_EQ(GetMCUVersion(&mcu), DEV_OK);
    EXPECT_EQ(mcu, 5);
}

// Under Wine, WMI's SMBIOS table is empty: the walk meets the zero structure
// and the version is the empty string.
TEST(Bios, VersionThroughWmiInBothWidths) {
    char narrow[32] = "unchanged";
    ASSERT_TRUE(Get_BIOS_Version(narrow, sizeof narrow));
    wchar_t wide[32] = L"unchanged";
    ASSERT_TRUE(Get_BIOS_Version_W(wide, 32));
    wchar_t widened[32] = {};
    ASSERT_GT(::MultiByteToWideChar(CP_ACP, 0, narrow, -1, widened, 32), 0);
    EXPECT_STREQ(wide, widened);
}

TEST(Bios, ThreadInASingleThreadedApartmentGetsFalse) {
    bool result = true;
    std::thread caller([&result] {
        if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
        char version[32] = {};
        result = Get_BIOS_Version(version, sizeof version);
        ::CoUninitialize();
    });
    caller.join();
    EXPECT_FALSE(result);
}

TEST(SilentBoard, EveryRequestTimesOut) {
    ASSERT_EQ(Connect(), DEV_OK);
    int mcu = 0;
    EXPECT_EQ(GetMCUVersion(&mcu), DEV_ERR_TIMEOUT);
    EXPECT_EQ(GetMCUVersion(&mcu), DEV_ERR_TIMEOUT);
    Disconnect();
}

TEST(NoPort, ConnectFailsAndRequestsReportNoLink) {
    EXPECT_EQ(Connect(), DEV_ERR_NOT_CONNECTED);
    int mcu = 0;
    EXPECT_EQ(GetMCUVersion(&mcu), DEV_ERR_NOT_CONNECTED);
}

}  // namespace
