// Every command export against the simulated board: what it sends, how it
// reads the answer, and which arguments it refuses before sending anything.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "support/board_fixture.h"

namespace vrxtest {
namespace {

constexpr int UNTOUCHED = -12345;
using Outputs = std::array<int, 5>;
using Ptrs = int* const*;

struct ReadCase {
    const char* name;
    std::uint8_t code;
    std::function<int(Ptrs)> call;  // outputs through p[0..]
    int output_count;
    Bytes request;   // request payload
    Bytes response;  // response payload
    std::vector<int> outputs;
};

template <class Case>
concept NamedCase = requires(const Case& c) { c.name; };

// Test output names a case instead of dumping its bytes.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const char* name) {
    std::string text = name;
    for (char& c : text)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

// clang-format off
const ReadCase READS[] = {
    {"GetMCUVersion", 0x01, [](Ptrs p) { return GetMCUVersion(p[0]); }, 1, {}, {0x05}, {5}},
    {"GetHWVersion", 0x02, [](Ptrs p) { return GetHWVersion(p[0]); }, 1, {}, {0x00}, {0}},
    {"GetDTPVersion", 0x03, [](Ptrs p) { return GetDTPVersion(p[0]); }, 1, {}, {0x03}, {3}},
    {"GetBLVersion", 0x04, [](Ptrs p) { return GetBLVersion(p[0]); }, 1, {}, {0xFE}, {254}},
    {"GetPowerBoardVersion", 0x44, [](Ptrs p) { return GetPowerBoardVersion(p[0]); }, 1, {}, {0x04}, {4}},
    {"GetExpansionBoardID_all", 0x32, [](Ptrs p) { return GetExpansionBoardID(p[0], p[1]); }, 2, {}, {0xFF}, {7, 7}},
    {"GetExpansionBoardID", 0x32, [](Ptrs p) { return GetExpansionBoardID(p[0], p[1]); }, 2, {}, {0x1A}, {2, 3}},
    {"GetIgnitionStatus", 0x0A, [](Ptrs p) { return GetIgnitionStatus(p[0]); }, 1, {}, {0x02}, {2}},
    {"GetSupplyVoltage", 0x0B, [](Ptrs p) { return GetSupplyVoltage(p[0]); }, 1, {}, {0x78, 0x00}, {12000}},
    {"GetSupplyVoltage_max", 0x0B, [](Ptrs p) { return GetSupplyVoltage(p[0]); }, 1, {}, {0xFF, 0xFF}, {6553500}},
    {"GetInputFrequency", 0x24, [](Ptrs p) { return GetInputFrequency(p[0]); }, 1, {}, {0x32, 0x00}, {50}},
    {"GetInputFrequency_high", 0x24, [](Ptrs p) { return GetInputFrequency(p[0]); }, 1, {}, {0x00, 0x01}, {256}},
    {"GetPowerType", 0x10, [](Ptrs p) { return GetPowerType(p[0]); }, 1, {}, {0x07}, {7}},
    {"GetDelayTimeOption", 0x11, [](Ptrs p) { return GetDelayTimeOption(p[0], p[1], p[2], p[3]); }, 4, {}, {0xAA}, {2, 5, 0, 1}},
    {"GetDelayTimeOption_all", 0x11, [](Ptrs p) { return GetDelayTimeOption(p[0], p[1], p[2], p[3]); }, 4, {}, {0xFF}, {7, 7, 1, 1}},
    {"GetStartupShutdownOption", 0x12, [](Ptrs p) { return GetStartupShutdownOption(p[0]); }, 1, {}, {0x03}, {3}},
    {"GetAlarmTimer", 0x13, [](Ptrs p) { return GetAlarmTimer(p[0], p[1], p[2]); }, 3, {}, {0x1E, 0x3B, 0x00}, {30, 59, 0}},
    {"GetRTCStatus", 0x1B, [](Ptrs p) { return GetRTCStatus(p[0]); }, 1, {}, {0x01}, {1}},
    {"GetWWANStatus", 0x15, [](Ptrs p) { return GetWWANStatus(p[0], p[1], p[2]); }, 3, {}, {0x0A}, {1, 0, 1}},
    {"GetWWANStatus_wakeup", 0x15, [](Ptrs p) { return GetWWANStatus(p[0], p[1], p[2]); }, 3, {}, {0xF5}, {0, 1, 0}},
    {"GetWiFiStatus", 0x16, [](Ptrs p) { return GetWiFiStatus(p[0], p[1]); }, 2, {}, {0x09}, {1, 1}},
    {"GetBTStatus", 0x17, [](Ptrs p) { return GetBTStatus(p[0]); }, 1, {}, {0xFE}, {0}},
    {"GetGPSStatus", 0x18, [](Ptrs p) { return GetGPSStatus(p[0]); }, 1, {}, {0xFE}, {254}},
    {"GetUSBStatus", 0x19, [](Ptrs p) { return GetUSBStatus(p[0], p[1], p[2], p[3]); }, 4, {}, {0x05}, {1, 0, 1, 0}},
    {"GetSIMCardStatus", 0x2D, [](Ptrs p) { return GetSIMCardStatus(p[0]); }, 1, {0x00}, {0x03}, {1}},
    {"GetWatchdogConfig", 0x1C, [](Ptrs p) { return GetWatchdogConfig(p[0], p[1]); }, 2, {}, {0x80, 0x1E}, {1, 30}},
    {"GetWatchdogConfig_off", 0x1C, [](Ptrs p) { return GetWatchdogConfig(p[0], p[1]); }, 2, {}, {0x7F, 0x03}, {0, 3}},
    {"GetMDOStatus", 0x21, [](Ptrs p) { return GetMDOStatus(p[0], p[1], p[2], p[3]); }, 4, {}, {0xF5}, {1, 0, 1, 0}},
    {"GetMDIStatus", 0x22, [](Ptrs p) { return GetMDIStatus(p[0], p[1], p[2], p[3]); }, 4, {}, {0x08}, {0, 0, 0, 1}},
    {"GetProgramLEDStatus", 0x33, [](Ptrs p) { return GetProgramLEDStatus(p[0], p[1], p[2], p[3], p[4]); }, 5, {}, {0x00, 0x01, 0x02, 0x03, 0x01}, {0, 1, 2, 3, 1}},
    {"GetFanValue", 0x41, [](Ptrs p) { return GetFanValue(p[0], p[1], p[2]); }, 3, {}, {0x64, 0x00, 0xC8}, {100, 0, 200}},
    {"GetFanRPM", 0x42, [](Ptrs p) { return GetFanRPM(p[0], p[1], p[2]); }, 3, {}, {0xB8, 0x0B, 0x00, 0x00, 0xFF, 0xFF}, {3000, 0, 65535}},
    {"GetFanMode", 0x43, [](Ptrs p) { return GetFanMode(p[0]); }, 1, {}, {0x02}, {2}},
    {"GetExternal12VStatus", 0x37, [](Ptrs p) { return GetExternal12VStatus(p[0]); }, 1, {}, {0x02}, {2}},
    {"GetWakeOnLanStatus", 0x36, [](Ptrs p) { return GetWakeOnLanStatus(p[0]); }, 1, {}, {0x02}, {2}},
};
// clang-format on

class Reads : public BoardTest, public testing::WithParamInterface<ReadCase> {
protected:
    static Outputs Untouched() {
        Outputs o;
        o.fill(UNTOUCHED);
        return o;
    }
    // Calls the export with outputs pointing into `o`, one of them null if asked.
    static int Call(const ReadCase& c, Outputs& o, int null_position = -1) {
        int* p[5] = {&o[0], &o[1], &o[2], &o[3], &o[4]};
        if (null_position >= 0) p[null_position] = nullptr;
        return c.call(p);
    }
};

TEST_P(Reads, UnpackTheResponseIntoEveryOutput) {
    const ReadCase& c = GetParam();
    AnswerWith(vrx::KIND_GET, c.code, c.response);
    Outputs o = Untouched();
    ASSERT_EQ(Call(c, o), DEV_OK);
    EXPECT_EQ(std::vector<int>(o.begin(), o.begin() + c.output_count), c.outputs);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, vrx::KIND_GET);
    EXPECT_EQ(requests[0].command, c.code);
    EXPECT_EQ(requests[0].payload, c.request);
}

TEST_P(Reads, RefuseAResponseOfAnotherLengthAndTouchNoOutput) {
    const ReadCase& c = GetParam();
    for (const bool longer : {true, false}) {
        Bytes response = c.response;
        if (longer) response.push_back(0x00);
        else response.pop_back();
        AnswerWith(vrx::KIND_GET, c.code, response);
        Outputs o = Untouched();
        EXPECT_EQ(Call(c, o), DEV_ERR_BAD_RESPONSE) << "payload length " << response.size();
        EXPECT_EQ(o, Untouched());
    }
}

TEST_P(Reads, RefuseANullOutputInAnyPositionWithoutSending) {
    const ReadCase& c = GetParam();
    m_board.ClearRequests();
    for (int position = 0; position < c.output_count; ++position) {
        Outputs o = Untouched();
        EXPECT_EQ(Call(c, o, position), DEV_ERR_NULL_POINTER) << "null output " << position;
        EXPECT_EQ(o, Untouched());
    }
    ExpectNothingSent();
}

TEST_P(Reads, ReturnNotConnectedOnAClosedLinkEvenWithNullOutputs) {
    const ReadCase& c = GetParam();
    Disconnect();
    Outputs o = Untouched();
    EXPECT_EQ(Call(c, o), DEV_ERR_NOT_CONNECTED);
    EXPECT_EQ(Call(c, o, 0), DEV_ERR_NOT_CONNECTED);
    EXPECT_EQ(o, Untouched());
}

INSTANTIATE_TEST_SUITE_P(Commands, Reads, testing::ValuesIn(READS),
                         [](const auto& param_info) { return CaseName(param_info.param.name); });

struct WriteCase {
    const char* name;
    std::uint8_t code;
    std::function<int()> call;
    Bytes request;  // request payload
    Bytes frame;    // the whole frame on the wire, where it is worth pinning
};

const char GSENSOR_BYTE[] = {0x08};

// clang-format off
const WriteCase WRITES[] = {
    {"SetLoadDefault", 0x08, [] { return SetLoadDefault(); }, {}, {0xF1, 0x00, 0x03, 0x08, 0x44, 0xF2}},
    {"SetFlashUpdate", 0x20, [] { return SetFlashUpdate(); }, {0x01}, {0xF1, 0x00, 0x03, 0x20, 0x01, 0x48, 0xF2}},
    {"SetDelayTimeOption_all", 0x11, [] { return SetDelayTimeOption(7, 1, 7, 1); }, {0xFF}, {}},
    {"SetDelayTimeOption", 0x11, [] { return SetDelayTimeOption(2, 0, 5, 1); }, {0xAA}, {0xF1, 0x00, 0x03, 0x11, 0xAA, 0xAC, 0xF2}},
    {"SetDelayTimeOption_none", 0x11, [] { return SetDelayTimeOption(0, 0, 0, 0); }, {0x00}, {}},
    {"SetDelayTimeOption_offEnable", 0x11, [] { return SetDelayTimeOption(0, 1, 0, 0); }, {0x40}, {}},
    {"SetStartupShutdownOption", 0x12, [] { return SetStartupShutdownOption(3); }, {0x03}, {}},
    {"SetRTCTimer", 0x09, [] { return SetRTCTimer(23, 59, 59); }, {0x17, 0x3B, 0x3B}, {}},
    {"SetAlarmTimer", 0x13, [] { return SetAlarmTimer(6, 30, 0); }, {0x06, 0x1E, 0x00}, {}},
    {"SetRTCControl", 0x1B, [] { return SetRTCControl(1); }, {0x01}, {}},
    {"SetWWANControl_all", 0x15, [] { return SetWWANControl(1, 1, 1); }, {0x0B}, {0xF1, 0x00, 0x03, 0x15, 0x0B, 0x4C, 0xF2}},
    {"SetWWANControl_wwan1", 0x15, [] { return SetWWANControl(1, 0, 0); }, {0x02}, {}},
    {"SetWWANControl_wakeup1", 0x15, [] { return SetWWANControl(0, 1, 0); }, {0x01}, {}},
    {"SetWWANControl_wwan2", 0x15, [] { return SetWWANControl(0, 0, 1); }, {0x08}, {}},
    {"SetWiFiControl_second", 0x16, [] { return SetWiFiControl(0, 1); }, {0x08}, {}},
    {"SetWiFiControl_first", 0x16, [] { return SetWiFiControl(1, 0); }, {0x01}, {}},
    {"SetBTControl", 0x17, [] { return SetBTControl(1); }, {0x01}, {}},
    {"SetGPSControl", 0x18, [] { return SetGPSControl(1); }, {0x01}, {}},
    {"SetUSBControl", 0x19, [] { return SetUSBControl(1, 0, 1, 0); }, {0x05}, {}},
    {"SetSIMCardSelect", 0x2D, [] { return SetSIMCardSelect(1); }, {0x00, 0x01}, {0xF1, 0x00, 0x03, 0x2D, 0x00, 0x01, 0xA6, 0xF2}},
    {"SetWatchdogControl_on", 0x1C, [] { return SetWatchdogControl(1); }, {0x80}, {}},
    {"SetWatchdogControl_off", 0x1C, [] { return SetWatchdogControl(0); }, {0x00}, {}},
    {"SetWatchdogTimer_min", 0x1D, [] { return SetWatchdogTimer(3); }, {0x03}, {}},
    {"SetWatchdogTimer_max", 0x1D, [] { return SetWatchdogTimer(255); }, {0xFF}, {}},
    {"SetMDOControl", 0x21, [] { return SetMDOControl(1, 1, 0, 1); }, {0x0B}, {}},
    {"SetProgramLEDControl", 0x33, [] { return SetProgramLEDControl(0, 1, 2, 0, 1); }, {0x00, 0x01, 0x02, 0x00, 0x01}, {}},
    {"SetFanValue", 0x41, [] { return SetFanValue(100, 0, 50); }, {0x64, 0x00, 0x32}, {}},
    {"SetFanMode", 0x43, [] { return SetFanMode(1); }, {0x01}, {0xF1, 0x00, 0x03, 0x43, 0x01, 0x5A, 0xF2}},
    {"SetExternal12VControl", 0x37, [] { return SetExternal12VControl(1); }, {0x01}, {}},
    {"SetWakeOnLanControl", 0x36, [] { return SetWakeOnLanControl(0); }, {0x00}, {}},
    {"SetGsensorData", 0x23, [] { return SetGsensorData(45, GSENSOR_BYTE, 1); }, {0x2D, 0x01, 0x08}, {}},
};
// clang-format on

class Writes : public BoardTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, PackTheArgumentsAndPassTheStatusByteThrough) {
    const WriteCase& c = GetParam();
    ASSERT_EQ(c.call(), DEV_OK);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, vrx::KIND_SET);
    EXPECT_EQ(requests[0].command, c.code);
    EXPECT_EQ(requests[0].payload, c.request);
    if (!c.frame.empty()) {
        EXPECT_EQ(requests[0].frame, c.frame);
    }

    for (const std::uint8_t status : {0x00, 0x02, 0xFF}) {
        vrxsim::Fault refusal;
        refusal.status = status;
        Answer(vrx::KIND_SET, c.code, refusal);
        EXPECT_EQ(c.call(), status);
    }
    for (const Bytes& odd : {Bytes{}, Bytes{0x01, 0x01}}) {
        AnswerWith(vrx::KIND_SET, c.code, odd);
        EXPECT_EQ(c.call(), DEV_ERR_BAD_RESPONSE) << "status payload of " << odd.size() << " bytes";
    }
}

TEST_P(Writes, ReturnNotConnectedOnAClosedLink) {
    Disconnect();
    EXPECT_EQ(GetParam().call(), DEV_ERR_NOT_CONNECTED);
}

INSTANTIATE_TEST_SUITE_P(Commands, Writes, testing::ValuesIn(WRITES),
                         [](const auto& param_info) { return CaseName(param_info.param.name); });

struct RefusedCall {
    const char* name;
    std::function<int()> call;
    int result;
};

char buffer_128[128];

// clang-format off
const RefusedCall REFUSED[] = {
    {"DelayOffEnable2", [] { return SetDelayTimeOption(0, 2, 0, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"DelayOffOption8", [] { return SetDelayTimeOption(8, 0, 0, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"DelayOnOption8", [] { return SetDelayTimeOption(0, 0, 8, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"DelayOnEnableNegative", [] { return SetDelayTimeOption(0, 0, 0, -1); }, DEV_ERR_ARGUMENT_RANGE},
    {"StartupShutdown4", [] { return SetStartupShutdownOption(4); }, DEV_ERR_ARGUMENT_RANGE},
    {"RTCHour24", [] { return SetRTCTimer(24, 0, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"RTCSecond60", [] { return SetRTCTimer(0, 0, 60); }, DEV_ERR_ARGUMENT_RANGE},
    {"AlarmMinute60", [] { return SetAlarmTimer(0, 60, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"AlarmSecondNegative", [] { return SetAlarmTimer(0, 0, -1); }, DEV_ERR_ARGUMENT_RANGE},
    {"RTCControl2", [] { return SetRTCControl(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"WWANWakeup2", [] { return SetWWANControl(0, 2, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"WiFi2", [] { return SetWiFiControl(2, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"BTNegative", [] { return SetBTControl(-1); }, DEV_ERR_ARGUMENT_RANGE},
    {"GPS2", [] { return SetGPSControl(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"USB4th2", [] { return SetUSBControl(0, 0, 0, 2); }, DEV_ERR_ARGUMENT_RANGE},
    {"SIM2", [] { return SetSIMCardSelect(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"Watchdog2", [] { return SetWatchdogControl(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"WatchdogTimer2", [] { return SetWatchdogTimer(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"WatchdogTimer256", [] { return SetWatchdogTimer(256); }, DEV_ERR_ARGUMENT_RANGE},
    {"MDO2", [] { return SetMDOControl(2, 0, 0, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"LED1Is3", [] { return SetProgramLEDControl(3, 0, 0, 0, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"LED5Is3", [] { return SetProgramLEDControl(0, 0, 0, 0, 3); }, DEV_ERR_ARGUMENT_RANGE},
    {"Fan101", [] { return SetFanValue(0, 101, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"FanNegative", [] { return SetFanValue(-1, 0, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"FanMode2", [] { return SetFanMode(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"External12V2", [] { return SetExternal12VControl(2); }, DEV_ERR_ARGUMENT_RANGE},
    {"WakeOnLanNegative", [] { return SetWakeOnLanControl(-1); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorRead58", [] { return GetGsensorData(58, buffer_128, 1); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorReadNegative", [] { return GetGsensorData(-1, buffer_128, 1); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorRead128", [] { return GetGsensorData(57, buffer_128, 128); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorReadCount0", [] { return GetGsensorData(0, buffer_128, 0); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorReadNullBeforeCount", [] { return GetGsensorData(5, nullptr, 0); }, DEV_ERR_NULL_POINTER},
    {"GsensorReadRegisterBeforeNull", [] { return GetGsensorData(60, nullptr, 1); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorWrite0", [] { return SetGsensorData(0, buffer_128, 1); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorWrite65", [] { return SetGsensorData(1, buffer_128, 65); }, DEV_ERR_ARGUMENT_RANGE},
    {"GsensorWriteNull", [] { return SetGsensorData(1, nullptr, 1); }, DEV_ERR_NULL_POINTER},
    {"GsensorWriteCount0", [] { return SetGsensorData(57, buffer_128, 0); }, DEV_ERR_ARGUMENT_RANGE},
};
// clang-format on

class Refused : public BoardTest, public testing::WithParamInterface<RefusedCall> {};

TEST_P(Refused, BeforeAnythingIsSent) {
    m_board.ClearRequests();
    EXPECT_EQ(GetParam().call(), GetParam().result);
    ExpectNothingSent();
    Disconnect();
    EXPECT_EQ(GetParam().call(), DEV_ERR_NOT_CONNECTED) << "the link check comes first";
}

INSTANTIATE_TEST_SUITE_P(Arguments, Refused, testing::ValuesIn(REFUSED),
                         [](const auto& param_info) { return CaseName(param_info.param.name); });

using GsensorRead = BoardTest;

TEST_F(GsensorRead, HandsOutTheValuesAfterTheLeadingByte) {
    AnswerWith(vrx::KIND_GET, 0x23, {0x32, 0x10, 0x00, 0xF0, 0xFF, 0x05, 0x01});
    char buffer[8];
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(GetGsensorData(50, buffer, 6), DEV_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{0x10, 0x00, 0xF0, 0xFF, 0x05, 0x01, 0x5A, 0x5A}));
    EXPECT_EQ(Requests().at(0).frame, (Bytes{0xF1, 0x00, 0x02, 0x23, 0x32, 0x06, 0x3A, 0xF2}));
}

TEST_F(GsensorRead, WritesOnlyTheValuesThatCameAndNeverMoreThanAsked) {
    Bytes ten = {29};
    for (std::uint8_t v = 1; v <= 10; ++v) ten.push_back(v);
    AnswerWith(vrx::KIND_GET, 0x23, ten);
    char buffer[29];
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(GetGsensorData(29, buffer, 29), DEV_OK);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(buffer[i], i < 10 ? i + 1 : 0x5A) << i;

    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(GetGsensorData(29, buffer, 3), DEV_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 0x5A}));
}

TEST_F(GsensorRead, LeadingByteAloneIsABadResponse) {
    AnswerWith(vrx::KIND_GET, 0x23, {0x2D});
    char buffer[4] = {9, 9, 9, 9};
    EXPECT_EQ(GetGsensorData(45, buffer, 4), DEV_ERR_BAD_RESPONSE);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{9, 9, 9, 9}));
}

TEST_F(GsensorRead, LongestWriteIsOneMessageOfSeventyBytes) {
    char data[64];
    std::memset(data, 0xF1, sizeof data);  // every data byte needs escaping
    // The part refuses a run over its reserved registers; the frame is what counts here.
    EXPECT_EQ(SetGsensorData(1, data, 64), 2);
    const auto request = Requests().at(0);
    EXPECT_EQ(request.payload.size(), 66u);
    EXPECT_EQ(request.frame.size(), 2u + 70u + 64u);
}

TEST(Identity, LibraryVersionNeedsNoLinkAndBothPointers) {
    int major = 0, minor = 0;
    Get_DLL_Version(&major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    int untouched = UNTOUCHED;
    Get_DLL_Version(&untouched, nullptr);
    Get_DLL_Version(nullptr, &untouched);
    EXPECT_EQ(untouched, UNTOUCHED);
}

}  // namespace
}  // namespace vrxtest
