// The service as a real process between the simulated board and real
// clients: the library in this process, vrx4620ctl, and raw socket clients.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "VRX4620.h"
#include "command_table.h"
#include "protocol.h"
#include "service_fixture.h"

namespace vrxdtest {
namespace {

const vrx::CommandSpec& Entry(vrx::Cmd id) { return vrx::EntryOf(id); }

Bytes Request(vrx::Cmd id, const Bytes& payload = {}) { return RequestFrame(Entry(id).kind, Entry(id).code, payload); }

bool AnswersTo(const std::optional<vrx::DecodedFrame>& frame, vrx::Cmd id) {
    return frame && frame->group == vrx::GROUP_MAIN && frame->kind == Entry(id).kind &&
           frame->command == Entry(id).code;
}

std::vector<std::string> Tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VRX4620CTL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// Runs vrx4620ctl through the service to its end; its exit code and output.
std::pair<int, std::string> RunTool(const std::string& socket, const std::vector<std::string>& arguments) {
    ChildProcess tool(Tool(arguments), {"VRX4620_PORT=" + socket}, Streams{.errors_apart = true});
    const int code = tool.Wait();
    return {code, tool.Output().Text() + tool.Errors().Text()};
}

std::atomic<int> keys_seen{0};
std::atomic<unsigned> alarm_seen{0};
void VRX4620_CALLBACK CountKey() { ++keys_seen; }
void VRX4620_CALLBACK RememberAlarm(unsigned int code) { alarm_seen = code; }

using BrokerTest = ServiceTest;

TEST_F(BrokerTest, SocketIsForItsGroupOnly) {
    struct stat status{};
    ASSERT_EQ(::stat(m_socket.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0660u);
}

// Four clients at once, each writing its own settings and reading them back,
// while the others do the same: every answer reaches the client that asked.
TEST_F(BrokerTest, FourClientsReadAndWriteAtOnce) {
    ConnectLibrary();
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);

    std::atomic<int> library_faults{0};
    std::thread library([&] {
        for (int round = 0; round < 60; ++round) {
            const int led = round % 3;
            int leds[5] = {};
            if (SetProgramLEDControl(led, 0, 0, 0, led) != DEV_OK ||
                GetProgramLEDStatus(&leds[0], &leds[1], &leds[2], &leds[3], &leds[4]) != DEV_OK || leds[0] != led ||
                leds[4] != led)
                ++library_faults;
        }
    });
    std::atomic<int> raw_faults{0};
    std::thread raw([&] {
        RawClient client(m_socket);
        for (int round = 0; round < 60; ++round) {
            const auto answer = client.Send(Request(vrx::Cmd::GetMCUVersion)) ? client.Receive() : std::nullopt;
            if (!AnswersTo(answer, vrx::Cmd::GetMCUVersion) || answer->payload_length != 1 ||
                answer->payload[0] != version)
                ++raw_faults;
        }
    });
    std::atomic<int> second_raw_faults{0};
    std::thread second_raw([&] {
        RawClient client(m_socket);
        for (int round = 0; round < 60; ++round) {
            const std::uint8_t outputs = static_cast<std::uint8_t>(round % 16);
            const auto set = client.Send(Request(vrx::Cmd::SetMDOControl, {outputs})) ? client.Receive() : std::nullopt;
            const auto get = client.Send(Request(vrx::Cmd::GetMDOStatus)) ? client.Receive() : std::nullopt;
            if (!AnswersTo(set, vrx::Cmd::SetMDOControl) || !AnswersTo(get, vrx::Cmd::GetMDOStatus) ||
                get->payload_length < 1 || (get->payload[0] & 0x0F) != outputs)
                ++second_raw_faults;
        }
    });
    for (const std::string values : {"10 20 30", "40 50 60", "70 80 90"}) {
        const auto [set_code, set_text] = RunTool(m_socket, {"set", "fan-values", values.substr(0, 2),
                                                             values.substr(3, 2), values.substr(6, 2)});
        EXPECT_EQ(set_code, 0) << set_text;
        const auto [get_code, get_text] = RunTool(m_socket, {"get", "fan-values"});
        EXPECT_EQ(get_code, 0) << get_text;
        EXPECT_NE(get_text.find("CPU " + values.substr(0, 2) + ", top " + values.substr(3, 2) + ", kit " +
                                values.substr(6, 2)),
                  std::string::npos)
            << get_text;
    }
    library.join();
    raw.join();
    second_raw.join();
    EXPECT_EQ(library_faults, 0);
    EXPECT_EQ(raw_faults, 0);
    EXPECT_EQ(second_raw_faults, 0);
}

TEST_F(BrokerTest, EventsReachEveryClient) {
    ConnectLibrary();
    keys_seen = 0;
    alarm_seen = 0;
    RegisterKeyCallBackFunction(CountKey);
    RegisterSystemAlarmCallBackFunction(RememberAlarm);
    RawClient raw(m_socket);
    // Its events, and only those, on its standard output.
    ChildProcess monitor(Tool({"--json", "monitor"}), {"VRX4620_PORT=" + m_socket}, Streams{.errors_apart = true});
    ASSERT_GE(monitor.Errors().WaitFor("monitoring events"), 0) << monitor.Errors().Text();

    m_board->Type("key");
    const auto key = raw.Receive();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind, vrx::KIND_EVENT);
    EXPECT_EQ(key->command, vrx::EVENT_KEY);
    EXPECT_GE(monitor.Output().WaitFor("\"event\":\"key\""), 0) << monitor.Output().Text();

    m_board->Type("alarm 0x02");
    const auto alarm = raw.Receive();
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->command, vrx::EVENT_SYSTEM_ALARM);
    EXPECT_GE(monitor.Output().WaitFor("\"event\":\"alarm\""), 0) << monitor.Output().Text();

    // The library's callbacks run on threads of their own.
    WaitUntil([] { return keys_seen != 0 && alarm_seen != 0; });
    EXPECT_EQ(keys_seen, 1);
    EXPECT_EQ(alarm_seen, static_cast<unsigned>(VRX4620_ALARM_LOW_VOLTAGE));
    RegisterKeyCallBackFunction(nullptr);
    RegisterSystemAlarmCallBackFunction(nullptr);
}

// A client that leaves with requests in line, or with one on the wire, costs
// nobody else an answer; its answer goes to nobody.
TEST_F(BrokerTest, ClientGoneMidRequestCostsOthersNothing) {
    ConnectLibrary();
    // Many rounds: an answer for a client that has just gone, arriving in
    // the same turn of the loop as its hang-up, must not upset the service.
    for (int round = 0; round < 60; ++round) {
        {
            RawClient leaving(m_socket);
            Bytes burst;
            for (int i = 0; i < 3; ++i) {
                const Bytes one = Request(vrx::Cmd::GetFanRPM);
                burst.insert(burst.end(), one.begin(), one.end());
            }
            const Bytes half = Request(vrx::Cmd::GetSupplyVoltage);
            burst.insert(burst.end(), half.begin(), half.begin() + 3);
            ASSERT_TRUE(leaving.Send(burst));
        }
        int ignition = -1;
        EXPECT_EQ(GetIgnitionStatus(&ignition), DEV_OK);
        EXPECT_EQ(ignition, 1);
    }
    // A real program killed in the middle of its requests.
    ChildProcess status(Tool({"status"}), {"VRX4620_PORT=" + m_socket});
    ::kill(status.Pid(), SIGKILL);
    EXPECT_EQ(status.Wait(), 128 + SIGKILL);
    int version = 0;
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
}

// Garbage, bad checksums, oversized frames and frames that are no request
// never reach the board; a flooder is cut off while the others go on.
TEST_F(BrokerTest, BadFramesDroppedAndFlooderCutOff) {
    ConnectLibrary();
    RawClient sloppy(m_socket);
    Bytes bad_crc = Request(vrx::Cmd::GetMCUVersion);
    bad_crc[bad_crc.size() - 2] ^= 0x01;
    const Bytes oversized = [] {
        Bytes frame{vrx::FRAME_START};
        frame.insert(frame.end(), vrx::RECEIVE_BUFFER_SIZE + 10, 0x11);
        frame.push_back(vrx::FRAME_END);
        return frame;
    }();
    const Bytes event = RequestFrame(vrx::KIND_EVENT, vrx::EVENT_KEY, {vrx::KEY_CODE_SLEEP});
    for (const Bytes& junk : {Bytes{0x00, 0x13, 0x37}, bad_crc, oversized, event, Bytes{0xF1, 0xF0, 0x09, 0xF2}}) {
        ASSERT_TRUE(sloppy.Send(junk));
        EXPECT_FALSE(sloppy.Receive(300ms)) << "something came back for a dropped frame";
    }
    ASSERT_TRUE(sloppy.Send(Request(vrx::Cmd::GetMCUVersion)));
    EXPECT_TRUE(AnswersTo(sloppy.Receive(), vrx::Cmd::GetMCUVersion));

    std::atomic<bool> flooding{true};
    std::atomic<int> library_faults{0};
    std::thread library([&] {
        while (flooding) {
            int ignition = 0;
            if (GetIgnitionStatus(&ignition) != DEV_OK) ++library_faults;
        }
    });
    RawClient flooder(m_socket);
    Bytes flood;
    for (int i = 0; i < 100; ++i) {
        const Bytes one = Request(vrx::Cmd::GetFanRPM);
        flood.insert(flood.end(), one.begin(), one.end());
    }
    ASSERT_TRUE(flooder.Send(flood));
    EXPECT_TRUE(flooder.ClosedByService());
    EXPECT_GE(m_service->Errors().WaitFor("cut off"), 0) << m_service->Errors().Text();
    flooding = false;
    library.join();
    EXPECT_EQ(library_faults, 0);
    ASSERT_TRUE(sloppy.Send(Request(vrx::Cmd::GetMCUVersion)));
    EXPECT_TRUE(AnswersTo(sloppy.Receive(), vrx::Cmd::GetMCUVersion));
}

// The board's port lost (the simulator killed) and back (started again on the
// same link): the service says so once, clients get time-outs meanwhile,
// then answers again.
TEST_F(BrokerTest, PortLostAndBack) {
    ConnectLibrary();
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);
    KillBoard();
    ASSERT_GE(m_service->Errors().WaitFor("failed"), 0) << m_service->Errors().Text();
    EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_TIMEOUT);
    EXPECT_EQ(GetMCUVersion(&version), DEV_ERR_TIMEOUT);

    StartBoard();
    ASSERT_TRUE(m_service->Errors().WaitForCount(BOARD_ANSWERS, 2)) << m_service->Errors().Text();
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    EXPECT_EQ(m_service->Errors().Count("failed"), 1) << m_service->Errors().Text();
    EXPECT_EQ(m_service->Errors().Count("cannot open"), 0) << m_service->Errors().Text();
}

// A long-running application survives a restart of the service without
// calling Connect again: its next request after the restart goes through.
TEST_F(BrokerTest, ServiceRestartedUnderRunningClient) {
    ConnectLibrary();
    int version = 0;
    ASSERT_EQ(GetMCUVersion(&version), DEV_OK);
    EXPECT_EQ(StopService(), 0);
    struct stat status{};
    EXPECT_NE(::stat(m_socket.c_str(), &status), 0) << "the socket outlived its service";
    EXPECT_NE(GetMCUVersion(&version), DEV_OK);

    StartService();
    EXPECT_EQ(GetMCUVersion(&version), DEV_OK);
    int ignition = 0;
    EXPECT_EQ(GetIgnitionStatus(&ignition), DEV_OK);
}

// What systemd hears: READY=1 once the board answers, a STATUS= line, and
// WATCHDOG=1 only while the board answers.
TEST_F(BrokerTest, TellsSystemdWhileTheBoardAnswers) {
    EXPECT_EQ(StopService(), 0);
    const std::string notify_path = m_folder + "/notify";
    NotifyListener systemd(notify_path);
    StartService({"NOTIFY_SOCKET=" + notify_path, "WATCHDOG_USEC=400000"});
    std::vector<std::string> heard;
    const auto hear_until = [&](const std::string& text) {
        while (auto message = systemd.Next()) {
            heard.push_back(*message);
            if (message->find(text) != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_TRUE(hear_until("READY=1"));
    ASSERT_TRUE(hear_until("WATCHDOG=1"));
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const std::string& m) {
        return m.find("STATUS=board answering; port ") != std::string::npos;
    }));

    KillBoard();
    ASSERT_TRUE(hear_until(" closed;")) << "no STATUS= with the port closed";
    // From here on the watchdog must starve: nothing but STATUS= lines for
    // three of its intervals.
    while (auto message = systemd.Next(1200ms)) EXPECT_EQ(message->find("WATCHDOG=1"), std::string::npos) << *message;
    StartBoard();
    ASSERT_TRUE(hear_until("WATCHDOG=1")) << "the watchdog did not come back with the board";
}

// The service never serves a socket, and one socket has one service.
TEST_F(BrokerTest, RefusesASocketAsPortAndASecondService) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::string other_socket = m_folder + "/other.sock";
    for (const Case& c : {Case{{"--port", m_socket, "--socket", other_socket}, "is a socket"},
                          Case{{"--port", m_link, "--socket", m_socket}, "already listens"},
                          Case{{"--port", m_link, "--socket", m_link}, "not a socket"}}) {
        std::vector<std::string> command{VRX4620D_PATH};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess second(command, {"VRX4620_PORT="}, Streams{.errors_apart = true});
        EXPECT_EQ(second.Wait(), 1) << second.Errors().Text();
        EXPECT_TRUE(second.Errors().Has(c.says)) << second.Errors().Text();
    }
    RawClient still(m_socket);
    ASSERT_TRUE(still.Send(Request(vrx::Cmd::GetMCUVersion)));
    EXPECT_TRUE(AnswersTo(still.Receive(), vrx::Cmd::GetMCUVersion));
}

}  // namespace
}  // namespace vrxdtest
