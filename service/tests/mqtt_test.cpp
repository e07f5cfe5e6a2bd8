// vrx4620d's MQTT link against a real Mosquitto on 127.0.0.1 (its own
// configuration, password file, and TLS from a throw-away CA made here),
// with the simulated board: availability, retained state, events in order,
// the offline buffer across a stopped broker and a killed service, the
// buffer's bound, and refused passwords and certificates.
#include <gtest/gtest.h>

#include <console.h>
#include <simulated_board.h>

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "json_schema.h"
#include "process_support.h"

namespace {

using nlohmann::json;
using vrxdtest::ChildProcess;

// A command's standard output.
std::string OutputOf(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

constexpr const char* USER = "vehicle";
constexpr const char* PASSWORD = "s3cret-pass";
constexpr const char* PREFIX = "vrx4620/test";

// The throw-away CA, the broker's certificate for localhost, and a second CA
// nobody trusts; made once for the whole program.
class Certificates {
public:
    static const Certificates& Get() {
        static const Certificates made;
        return made;
    }
    std::string folder = vrxdtest::MakeTemporaryDirectory();
    bool ok = false;

private:
    Certificates() {
        const std::string f = folder;
        const std::string key = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 ";
        vrxdtest::WriteFile(f + "/server.ext", "subjectAltName=DNS:localhost\n");
        ok = RunQuietly(key + "-keyout " + f + "/ca.key -out " + f + "/ca.pem -subj /CN=fleet-test-ca") &&
             RunQuietly(key + "-keyout " + f + "/other.key -out " + f + "/other.pem -subj /CN=untrusted-ca") &&
             RunQuietly("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + f +
                 "/server.key -out " + f + "/server.csr -subj /CN=localhost") &&
             RunQuietly("openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " + f +
                 "/ca.key -CAcreateserial -days 2 -out " + f + "/server.pem -extfile " + f + "/server.ext");
    }
};

// A Mosquitto of the test's own: a plain and a TLS listener, a password file,
// persistence (so a subscriber's session outlives a broker restart).
class Broker {
public:
    explicit Broker(const std::string& folder) : m_folder(folder) {
        const auto& certs = Certificates::Get();
        RunQuietly("mosquitto_passwd -b -c " + folder + "/passwd " + USER + " " + PASSWORD);
        RunQuietly("mosquitto_passwd -b " + folder + "/passwd subscriber sub-pass");
        vrxdtest::WriteFile(folder + "/mosquitto.conf",
                            "per_listener_settings false\nallow_anonymous false\npassword_file " + folder +
                                "/passwd\npersistence true\npersistence_location " + folder +
                                "/\nlog_dest file " + folder + "/broker.log\nlog_type notice\n"
                                // Run as root, it would become the user "mosquitto", who cannot read these files.
                                "user " + ::getpwuid(::getuid())->pw_name + "\n"
                                "listener " + std::to_string(port) + " 127.0.0.1\n"
                                "listener " + std::to_string(tls_port) + " 127.0.0.1\n"
                                "cafile " + certs.folder + "/ca.pem\ncertfile " + certs.folder +
                                "/server.pem\nkeyfile " + certs.folder + "/server.key\n");
    }
    // Started once its plain listener takes connections.
    bool Start() {
        m_process = std::make_unique<ChildProcess>(std::vector<std::string>{"mosquitto", "-c", m_folder + "/mosquitto.conf"});
        const auto deadline = std::chrono::steady_clock::now() + vrxdtest::GUARD;
        while (!Listening()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void Stop() { m_process.reset(); }

    const int port = vrxdtest::FreePort();
    const int tls_port = vrxdtest::FreePort();

private:
    bool Listening() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    std::string m_folder;
    std::unique_ptr<ChildProcess> m_process;
};

class MqttLink : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Certificates::Get().ok);
        ASSERT_TRUE(m_board.Start());
        ASSERT_TRUE(m_bus.Ready());
        ASSERT_TRUE(m_broker.Start());
        vrxdtest::WriteFile(m_folder + "/password", std::string(PASSWORD) + "\n");
    }
    void TearDown() override {
        m_subscriber.reset();
        m_service.reset();
        m_broker.Stop();
        vrxdtest::RemoveTree(m_folder);
    }

    // The [mqtt] table on the plain listener, or with `tls` on the TLS one.
    std::string MqttTable(bool tls = false, const std::string& ca = "ca.pem", const std::string& host = "") const {
        const std::string named = !host.empty() ? host : tls ? "localhost" : "127.0.0.1";
        std::string table = "[mqtt]\nhost = \"" + named + "\"\nport = " +
                            std::to_string(tls ? m_broker.tls_port : m_broker.port) + "\nusername = \"" + USER +
                            "\"\npassword_file = \"" + m_folder + "/password\"\ntopic_prefix = \"" + PREFIX +
                            "\"\nclient_id = \"vehicle-test\"\nstate_interval = 1\nkeep_alive = 5\noutbox = \"" +
                            m_folder + "/outbox.db\"\n";
        if (tls) table += "ca_file = \"" + Certificates::Get().folder + "/" + ca + "\"\n";
        return table;
    }
    void StartService(const std::string& mqtt_table, const std::string& more_keys = "") {
        vrxdtest::WriteFile(m_folder + "/vrx4620d.toml", "sleep_key = \"ignore\"\nignition_off = \"ignore\"\n"
                                                         "hook_dir = \"" + m_folder + "/event.d\"\n" + more_keys +
                                                         "[metrics]\nlisten = \"\"\n" + mqtt_table);
        const std::string command = std::string("exec ") + VRX4620D_PATH + " --port " + m_board.PortPath() +
                                    " --socket " + m_folder + "/board.sock --config " + m_folder + "/vrx4620d.toml 2>&1";
        m_service = std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", command});
    }
    // A subscriber with a session that outlives its connection; subscribed
    // once it got the retained marker the test published first.
    void Subscribe() {
        ASSERT_TRUE(RunQuietly("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_broker.port) +
                        " -u subscriber -P sub-pass -q 1 -r -t " + PREFIX + "/ready -m ready"));
        m_subscriber = std::make_unique<ChildProcess>(std::vector<std::string>{
            "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(m_broker.port), "-u", "subscriber", "-P",
            "sub-pass", "-t", std::string(PREFIX) + "/#", "-v", "-q", "1", "-c", "-i", "fleet-test-subscriber", "-d"});
        ASSERT_GE(m_subscriber->Output().WaitFor(std::string(PREFIX) + "/ready ready"), 0);
    }
    // The events the subscriber got so far, as a consumer keeps them: a
    // repeat is dropped, and must say "dup" (one that may have gone out
    // before the broker's acknowledgement was lost comes again), unless the
    // broker itself sent it again, which its packet says (d1 in the
    // subscriber's debug line before the message): a broker stopped before
    // it read the subscriber's acknowledgement sends the message again to
    // the kept session once it is back.
    std::vector<json> Events() const {
        std::vector<json> events;
        std::set<std::string> seen;
        const std::string topic = std::string(PREFIX) + "/event ";
        bool broker_resent = false;
        for (const std::string& line : m_subscriber->Output().Lines()) {
            if (line.find(" received PUBLISH (") != std::string::npos) {
                broker_resent = line.find(" received PUBLISH (d1,") != std::string::npos;
                continue;
            }
            if (line.rfind(topic, 0) != 0) continue;
            json event = json::parse(line.substr(topic.size()), nullptr, false);
            const bool dup = event.value("dup", false);
            event.erase("dup");
            if (seen.insert(event.dump()).second) {
                events.push_back(event);
            } else {
                EXPECT_TRUE(dup || broker_resent) << "repeated without dup: " << line;
            }
        }
        return events;
    }
    bool WaitForEvents(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + vrxdtest::GUARD;
        while (Events().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            m_subscriber->Output().WaitFor("/event ", m_subscriber->Output().Lines().size(), std::chrono::milliseconds(500));
        }
        return true;
    }
    // vrx4620ctl service status --json, as the tool shows it.
    json ServiceStatus() const {
        const std::string tool = std::string(VRX4620CTL_PATH) + " --json --port " + m_folder + "/board.sock ";
        return json::parse(OutputOf(tool + "service status"), nullptr, false);
    }
    bool WaitForWaiting(int count) const {
        const auto deadline = std::chrono::steady_clock::now() + vrxdtest::GUARD;
        while (ServiceStatus()["mqtt"].value("messages_waiting", -1) != count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    int WaitInService(const std::string& text, std::size_t from = 0) { return m_service->Output().WaitFor(text, from); }
    void Console(const std::string& line) { vrxsim::RunConsoleLine(m_board, line); }
    // The alarms made at the simulator, one event each, in this order, once
    // the service has the board (an event made before would reach nobody).
    void MakeAlarms(const std::vector<std::string>& codes) {
        ASSERT_GE(WaitInService("ignition: on"), 0) << m_service->Output().Text();
        for (const std::string& code : codes) {
            const std::size_t from = m_service->Output().Lines().size();
            Console("alarm " + code);
            ASSERT_GE(WaitInService("alarm " + code, from), 0) << m_service->Output().Text();
        }
    }
    static std::vector<unsigned> Codes(const std::vector<json>& events) {
        std::vector<unsigned> codes;
        for (const json& event : events) {
            if (event.value("kind", "") == "alarm") codes.push_back(event["code"].get<unsigned>());
        }
        return codes;
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
    vrxdtest::PrivateBus m_bus;
    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
    Broker m_broker{m_folder};
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_subscriber;
};

// Online and the retained state for a subscriber that comes later, events
// as they happen in order, and the last will when the service is killed.
TEST_F(MqttLink, PublishesAvailabilityStateAndEventsInOrder) {
    Console("voltage 12.6");
    StartService(MqttTable());
    ASSERT_GE(WaitInService("mqtt: connected to"), 0) << m_service->Output().Text();
    Subscribe();
    ASSERT_GE(m_subscriber->Output().WaitFor(std::string(PREFIX) + "/availability online"), 0);
    const int state_line = m_subscriber->Output().WaitFor(std::string(PREFIX) + "/state ");
    ASSERT_GE(state_line, 0);
    const std::string line = m_subscriber->Output().Lines()[static_cast<std::size_t>(state_line)];
    const json state = json::parse(line.substr(line.find(' ') + 1), nullptr, false);
    EXPECT_EQ(state["supply_voltage_millivolts"], 12600) << state;
    EXPECT_TRUE(state["modules"].is_object()) << state;
    EXPECT_TRUE(state["time"].is_string()) << state;

    // Each event reaches the service on a thread of its own: the key is seen
    // before the first alarm is made, so that the order is the board's.
    Console("key");
    ASSERT_GE(WaitInService("sleep key: pressed"), 0) << m_service->Output().Text();
    MakeAlarms({"0x01", "0x06", "0x10"});
    ASSERT_TRUE(WaitForEvents(4)) << m_subscriber->Output().Text();
    const std::vector<json> events = Events();
    EXPECT_EQ(events[0]["kind"], "sleep_key");
    EXPECT_EQ(Codes(events), (std::vector<unsigned>{0x01, 0x06, 0x10}));
    EXPECT_EQ(events[2]["alarms"], json({"low_voltage", "over_temperature"}));
    for (const std::string& received : m_subscriber->Output().Lines()) {
        EXPECT_EQ(received.find("\"dup\""), std::string::npos) << "nothing was resent: " << received;
    }
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620D_MQTT_SCHEMA_PATH);
    EXPECT_EQ(schema.Check(state), std::vector<std::string>{}) << state;
    for (const json& event : events) EXPECT_EQ(schema.Check(event), std::vector<std::string>{}) << event;

    ::kill(m_service->Pid(), SIGKILL);
    EXPECT_GE(m_subscriber->Output().WaitFor(std::string(PREFIX) + "/availability offline"), 0);
}

// A setting that the service's profile sets back is an event for the fleet.
TEST_F(MqttLink, PublishesAProfileDriftWithItsCorrection) {
    Subscribe();
    vrxdtest::WriteFile(m_folder + "/profile.toml", "gps = \"off\"\n");
    StartService(MqttTable(), "profile = \"" + m_folder + "/profile.toml\"\n");
    ASSERT_TRUE(WaitForEvents(1)) << m_subscriber->Output().Text() << m_service->Output().Text();
    const json drift = Events()[0];
    EXPECT_EQ(drift["kind"], "profile_drift");
    EXPECT_EQ(drift["setting"], "gps");
    EXPECT_EQ(drift["board"], "on");
    EXPECT_EQ(drift["profile"], "off");
    EXPECT_EQ(drift["corrected"], true);
    const auto schema = vrxctl_test::JsonSchema::FromFile(VRX4620D_MQTT_SCHEMA_PATH);
    EXPECT_EQ(schema.Check(drift), std::vector<std::string>{}) << drift;
}

// The broker stopped, events made meanwhile, the service killed and started
// again while the broker is still down, the broker back: every event once,
// in order.
TEST_F(MqttLink, DeliversWhatHappenedWhileTheBrokerWasDownOnceInOrder) {
    StartService(MqttTable());
    ASSERT_GE(WaitInService("mqtt: connected to"), 0) << m_service->Output().Text();
    Subscribe();
    MakeAlarms({"0x01"});
    ASSERT_TRUE(WaitForEvents(1));

    m_broker.Stop();
    ASSERT_GE(WaitInService("mqtt: lost the connection"), 0) << m_service->Output().Text();
    MakeAlarms({"0x02", "0x04"});
    // Killed once both are committed (the policy logs an alarm before recording it).
    ASSERT_TRUE(WaitForWaiting(2));
    ::kill(m_service->Pid(), SIGKILL);
    m_service->Wait();
    StartService(MqttTable());
    ASSERT_GE(WaitInService("mqtt: cannot connect"), 0) << m_service->Output().Text();
    ASSERT_GE(WaitInService("ignition: on"), 0) << "the policy reads the board";
    MakeAlarms({"0x08", "0x10"});
    ASSERT_TRUE(m_broker.Start());
    ASSERT_TRUE(WaitForEvents(5)) << m_subscriber->Output().Text() << m_service->Output().Text();
    EXPECT_EQ(Codes(Events()), (std::vector<unsigned>{0x01, 0x02, 0x04, 0x08, 0x10}));
}

// outbox_max_messages = 2 and five events while the broker is down: the
// loss of the three oldest is reported, then the two newest arrive.
TEST_F(MqttLink, ReportsWhatAFullBufferDropped) {
    StartService(MqttTable() + "outbox_max_messages = 2\n");
    ASSERT_GE(WaitInService("mqtt: connected to"), 0) << m_service->Output().Text();
    Subscribe();
    m_broker.Stop();
    ASSERT_GE(WaitInService("mqtt: lost the connection"), 0);
    MakeAlarms({"0x01", "0x02", "0x04", "0x08", "0x10"});
    ASSERT_TRUE(m_broker.Start());
    ASSERT_TRUE(WaitForEvents(3)) << m_subscriber->Output().Text();
    const std::vector<json> events = Events();
    EXPECT_EQ(events[0]["kind"], "events_lost");
    EXPECT_EQ(events[0]["lost"], 3);
    EXPECT_EQ(Codes(events), (std::vector<unsigned>{0x08, 0x10}));
}

// A wrong password: a clear line, retries, the events kept; the right
// password in the file, and they arrive. The password never shows.
TEST_F(MqttLink, RetriesAWrongPasswordAndLosesNothing) {
    vrxdtest::WriteFile(m_folder + "/password", "wrong-password\n");
    StartService(MqttTable());
    const int refused = WaitInService("refused the connection");
    ASSERT_GE(refused, 0) << m_service->Output().Text();
    ASSERT_GE(WaitInService("ignition: on"), 0) << "the policy reads the board";
    Subscribe();
    MakeAlarms({"0x01", "0x02"});
    ASSERT_GE(WaitInService("refused the connection", static_cast<std::size_t>(refused) + 1), 0) << "no retry";
    ASSERT_TRUE(WaitForWaiting(2));

    // vrx4620ctl service status shows the link and what waits, plain and as JSON.
    const std::string tool = std::string(VRX4620CTL_PATH) + " --port " + m_folder + "/board.sock ";
    const std::string text = OutputOf(tool + "service status");
    EXPECT_NE(text.find("mqtt:           not connected to 127.0.0.1:" + std::to_string(m_broker.port) +
                        ", 2 messages waiting, the oldest "),
              std::string::npos)
        << text;
    const json status = ServiceStatus();
    EXPECT_EQ(status["mqtt"]["connected"], false) << status;
    EXPECT_EQ(status["mqtt"]["messages_waiting"], 2) << status;
    EXPECT_GE(status["mqtt"]["oldest_age_seconds"].get<double>(), 0) << status;
    vrxdtest::WriteFile(m_folder + "/password", std::string(PASSWORD) + "\n");
    ASSERT_TRUE(WaitForEvents(2)) << m_service->Output().Text();
    EXPECT_EQ(Codes(Events()), (std::vector<unsigned>{0x01, 0x02}));
    EXPECT_EQ(m_service->Output().Text().find("wrong-password"), std::string::npos);
    EXPECT_EQ(m_service->Output().Text().find(PASSWORD), std::string::npos);
}

// TLS: a broker whose certificate the configured CA did not sign is refused
// with the reason, and retried; with the right CA the kept events arrive.
TEST_F(MqttLink, RefusesAnUntrustedCertificateAndLosesNothing) {
    StartService(MqttTable(true, "other.pem"));
    const int refused = WaitInService("certificate verify failed");
    ASSERT_GE(refused, 0) << m_service->Output().Text();
    ASSERT_GE(WaitInService("ignition: on"), 0) << "the policy reads the board";
    Subscribe();
    MakeAlarms({"0x01", "0x02"});
    ASSERT_GE(WaitInService("mqtt: retrying", static_cast<std::size_t>(refused) + 1), 0);
    ASSERT_TRUE(WaitForWaiting(2));
    m_service.reset();
    StartService(MqttTable(true, "ca.pem"));
    ASSERT_GE(WaitInService("mqtt: connected to localhost:"), 0) << m_service->Output().Text();
    ASSERT_TRUE(WaitForEvents(2)) << m_service->Output().Text();
    EXPECT_EQ(Codes(Events()), (std::vector<unsigned>{0x01, 0x02}));
}

// The broker's name is checked, not only its CA: its certificate, made for
// localhost and reached as 127.0.0.1, is refused.
TEST_F(MqttLink, RefusesACertificateMadeForAnotherName) {
    StartService(MqttTable(true, "ca.pem", "127.0.0.1"));
    const int refused = WaitInService("certificate verify failed");
    ASSERT_GE(refused, 0) << m_service->Output().Text();
    ASSERT_GE(WaitInService("mqtt: retrying", static_cast<std::size_t>(refused) + 1), 0) << m_service->Output().Text();
    EXPECT_FALSE(m_service->Output().Has("mqtt: connected")) << m_service->Output().Text();
}

// protocol = 5: the broker sees an MQTT 5 client, and the events arrive as
// with 3.1.1.
TEST_F(MqttLink, SpeaksMqtt5WhenAsked) {
    Subscribe();
    StartService(MqttTable() + "protocol = 5\n");
    ASSERT_GE(WaitInService("mqtt: connected to"), 0) << m_service->Output().Text();
    MakeAlarms({"0x01", "0x02"});
    ASSERT_TRUE(WaitForEvents(2)) << m_subscriber->Output().Text();
    EXPECT_EQ(Codes(Events()), (std::vector<unsigned>{0x01, 0x02}));
    const std::string broker_log = OutputOf("cat " + m_folder + "/broker.log");
    EXPECT_NE(broker_log.find("as vehicle-test (p5"), std::string::npos) << broker_log;
}

// Home Assistant's device discovery: one retained message naming the vehicle
// and its read-only components, each template reading a field of the real
// state message; sent again when Home Assistant says it is online; removed
// by the first start with the option off.
class HomeAssistantDiscovery : public MqttLink {
protected:
    // Every discovery message and removal, as "TOPIC|LENGTH|PAYLOAD".
    void SubscribeToDiscovery() {
        m_discovery = std::make_unique<ChildProcess>(std::vector<std::string>{
            "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(m_broker.port), "-u", "subscriber", "-P",
            "sub-pass", "-t", "homeassistant/device/+/config", "-F", "%t|%l|%p", "-q", "1"});
    }
    // The payload of the `nth` discovery line (from 0), "" when none came.
    std::string DiscoveryPayload(std::size_t nth) {
        const int line = WaitForNth(m_discovery->Output(), "homeassistant/device/" + DeviceId() + "/config|", nth);
        if (line < 0) return {};
        const std::string text = m_discovery->Output().Lines()[static_cast<std::size_t>(line)];
        return text.substr(text.find('|', text.find('|') + 1) + 1);
    }
    static int WaitForNth(const vrxdtest::LineBook& book, const std::string& text, std::size_t nth) {
        std::size_t from = 0;
        for (std::size_t i = 0;; ++i) {
            const int line = book.WaitFor(text, from);
            if (line < 0 || i == nth) return line;
            from = static_cast<std::size_t>(line) + 1;
        }
    }
    static std::string DeviceId() {
        std::string id = OutputOf("cat /etc/machine-id 2>/dev/null");
        if (!id.empty() && id.back() == '\n') id.pop_back();
        return "vrx4620_" + (id.empty() ? std::string("vrx4620") : id);
    }
    // The newest retained state message, as a subscriber gets it now.
    json RetainedState() const {
        const std::string line = OutputOf("mosquitto_sub -h 127.0.0.1 -p " + std::to_string(m_broker.port) +
                                          " -u subscriber -P sub-pass -C 1 -W 10 -t " + PREFIX + "/state");
        return json::parse(line, nullptr, false);
    }

    // ha_templates.py's values of FOLDER/discovery.json's templates for `state`; its complaints fail the test.
    json Rendered(const json& state) {
        vrxdtest::WriteFile(m_folder + "/state.json", state.dump());
        const std::string text = OutputOf("python3 " + std::string(HA_TEMPLATES_PATH) + " " + m_folder +
                                          "/discovery.json " + m_folder + "/state.json 2>" + m_folder + "/problems.txt");
        EXPECT_EQ(OutputOf("cat " + m_folder + "/problems.txt"), "") << state;
        return json::parse(text, nullptr, false);
    }

    std::unique_ptr<ChildProcess> m_discovery;
};

TEST_F(HomeAssistantDiscovery, AnnouncesTheVehicleAsOneReadOnlyDevice) {
    Console("voltage 12.6");
    SubscribeToDiscovery();
    StartService(MqttTable() + "homeassistant = true\n", "[alarms]\nlow_voltage = \"poweroff\"\nlow_voltage_delay = 600\n");
    const json discovery = json::parse(DiscoveryPayload(0), nullptr, false);
    ASSERT_TRUE(discovery.is_object()) << m_discovery->Output().Text() << m_service->Output().Text();
    const json state = RetainedState();
    ASSERT_TRUE(state.is_object());

    EXPECT_EQ(discovery["dev"]["ids"], json::array({DeviceId()})) << discovery;
    EXPECT_EQ(discovery["dev"]["sw"], std::to_string(state["firmware"]["mcu"].get<int>())) << "the MCU's firmware";
    EXPECT_TRUE(discovery["dev"]["name"].is_string());
    EXPECT_EQ(discovery["o"]["name"], "vrx4620d");
    EXPECT_EQ(discovery["state_topic"], std::string(PREFIX) + "/state");
    EXPECT_EQ(discovery["availability_topic"], std::string(PREFIX) + "/availability");
    EXPECT_EQ(discovery["payload_available"], "online");
    EXPECT_EQ(discovery["payload_not_available"], "offline");
    EXPECT_EQ(discovery.dump().find("command_topic"), std::string::npos) << "read-only";
    std::set<std::string> unique_ids;
    for (const auto& [name, component] : discovery["cmps"].items()) {
        EXPECT_TRUE(component["p"] == "sensor" || component["p"] == "binary_sensor") << name;
        EXPECT_TRUE(unique_ids.insert(component.value("unique_id", "")).second) << name;
        EXPECT_TRUE(component["value_template"].is_string()) << name;
    }
    const json& voltage = discovery["cmps"]["supply_voltage_millivolts"];
    EXPECT_EQ(voltage["device_class"], "voltage");
    EXPECT_EQ(voltage["unit_of_measurement"], "V");
    for (const char* name : {"ignition", "board_answering", "input_frequency_hertz", "fan_rpm_cpu", "modules_gps",
                             "modules_wwan1", "pending_action", "pending_action_deadline"}) {
        EXPECT_TRUE(discovery["cmps"].contains(name)) << name << " in " << discovery;
    }

    // Each template, rendered by Jinja2 against the real state message.
    vrxdtest::WriteFile(m_folder + "/discovery.json", discovery.dump());
    const json rendered = Rendered(state);
    EXPECT_EQ(rendered["supply_voltage_millivolts"], "12.6") << rendered;
    EXPECT_EQ(rendered["ignition"], "ON") << rendered;
    EXPECT_EQ(rendered["board_answering"], "ON") << rendered;
    EXPECT_EQ(rendered["pending_action"], "none") << rendered;

    // A low-voltage alarm counting down to its power-off: the pending action in the state, at once.
    Subscribe();
    MakeAlarms({"0x02"});
    const int pending_line = m_subscriber->Output().WaitFor("\"pending_action\"");
    ASSERT_GE(pending_line, 0) << m_subscriber->Output().Text();
    const std::string line = m_subscriber->Output().Lines()[static_cast<std::size_t>(pending_line)];
    const json pending_state = json::parse(line.substr(line.find(' ') + 1), nullptr, false);
    EXPECT_EQ(pending_state["pending_action"]["action"], "poweroff") << pending_state;
    EXPECT_EQ(vrxctl_test::JsonSchema::FromFile(VRX4620D_MQTT_SCHEMA_PATH).Check(pending_state), std::vector<std::string>{})
        << pending_state;
    const json pending_rendered = Rendered(pending_state);
    EXPECT_EQ(pending_rendered["pending_action"], "poweroff") << pending_rendered;
    EXPECT_EQ(pending_rendered["pending_action_deadline"], pending_state["pending_action"]["deadline"]) << pending_rendered;

    // Home Assistant starting again asks for every device.
    ASSERT_TRUE(RunQuietly("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_broker.port) +
                           " -u subscriber -P sub-pass -q 1 -t homeassistant/status -m online"));
    EXPECT_EQ(json::parse(DiscoveryPayload(1), nullptr, false), discovery) << m_discovery->Output().Text();
}

TEST_F(HomeAssistantDiscovery, TheOptionOffRemovesTheDevice) {
    SubscribeToDiscovery();
    StartService(MqttTable() + "homeassistant = true\n");
    ASSERT_NE(DiscoveryPayload(0), "") << m_service->Output().Text();
    m_service.reset();
    StartService(MqttTable());
    const int removal = WaitForNth(m_discovery->Output(), "homeassistant/device/" + DeviceId() + "/config|0|", 0);
    // An empty retained message: the broker keeps nothing for a Home Assistant that comes later.
    ASSERT_GE(removal, 0) << m_discovery->Output().Text() << m_service->Output().Text();
    // Killed: a service stopped within moments of its start takes many seconds to end (its policy's
    // first requests time out after the board socket closed), which this test has no need to wait for.
    ::kill(m_service->Pid(), SIGKILL);
}

}  // namespace
