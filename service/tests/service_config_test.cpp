#include <gtest/gtest.h>

#include <cstdlib>

#include "process_support.h"
#include "service_config.h"

namespace vrxd {
namespace {

TEST(ServiceConfig, EmptyFileGivesTheDefaults) {
    const ConfigLoad load = ParseServiceConfig("", "empty.toml");
    ASSERT_TRUE(load.config) << load.error;
    const ServiceConfig& config = *load.config;
    EXPECT_EQ(config.sleep_key, Action::Suspend);
    EXPECT_EQ(config.ignition_off, Action::PowerOff);
    EXPECT_EQ(config.ignition_off_delay, Seconds(10));
    EXPECT_FALSE(config.wake_at);
    EXPECT_EQ(config.hook_dir, "/etc/vrx4620/event.d");
    EXPECT_EQ(config.hook_timeout, Seconds(10));
    EXPECT_EQ(config.profile, "");
    EXPECT_EQ(config.profile_check_interval, Seconds(600));
    EXPECT_EQ(config.state_dir, DefaultStateDirectory());
    EXPECT_TRUE(config.keep_awake);
    EXPECT_EQ(config.keep_awake_limit, Seconds(1800));
    EXPECT_EQ(config.supply_floor_mv, 0);
    EXPECT_EQ(config.supply_floor_delay, Seconds(60));
    EXPECT_TRUE(config.ignition_off_modules.empty());
    for (const AlarmRule& rule : config.alarms) {
        EXPECT_EQ(rule.action, Action::Log);
        EXPECT_EQ(rule.delay, Seconds(0));
    }
}

// systemd's StateDirectory= gives the folder (the first of a list), else the fixed one.
TEST(ServiceConfig, TheStateDirectoryComesFromSystemd) {
    const char* before = std::getenv("STATE_DIRECTORY");
    const std::string kept = before ? before : "";
    ::setenv("STATE_DIRECTORY", "/var/lib/vrx4620:/var/lib/other", 1);
    EXPECT_EQ(DefaultStateDirectory(), "/var/lib/vrx4620");
    ::setenv("STATE_DIRECTORY", "/run/state", 1);
    EXPECT_EQ(ParseServiceConfig("", "empty.toml").config->state_dir, "/run/state");
    ::unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(DefaultStateDirectory(), "/var/lib/vrx4620");
    if (before) ::setenv("STATE_DIRECTORY", kept.c_str(), 1);
}

TEST(ServiceConfig, ReadsEveryKey) {
    const ConfigLoad load = ParseServiceConfig(R"(
sleep_key = "hibernate"
ignition_off = "suspend"
ignition_off_delay = 2.5
wake_at = "06:30:00"
hook_dir = "/srv/hooks"
hook_timeout = 3
profile = "/etc/vrx4620/profile.toml"
profile_check_interval = 60
state_dir = "/srv/vrx4620"
keep_awake = false
keep_awake_limit = 600
supply_floor_mv = 11800
supply_floor_delay = 90

[ignition_off_modules]
wifi = 600
wwan = 300
ext-12v = 0

[alarms]
over_voltage = "poweroff"
over_voltage_delay = 1
low_voltage = "poweroff"
low_voltage_delay = 30
over_temperature = "log"
low_temperature = "poweroff"
low_temperature_delay = 0.25
fan_error = "poweroff"
fan_error_delay = 5
)",
                                               "full.toml");
    ASSERT_TRUE(load.config) << load.error;
    const ServiceConfig& config = *load.config;
    EXPECT_EQ(config.sleep_key, Action::Hibernate);
    EXPECT_EQ(config.ignition_off, Action::Suspend);
    EXPECT_EQ(config.ignition_off_delay, Seconds(2.5));
    ASSERT_TRUE(config.wake_at);
    EXPECT_EQ(*config.wake_at, (vrxctl::TimeOfDay{6, 30, 0}));
    EXPECT_EQ(config.hook_dir, "/srv/hooks");
    EXPECT_EQ(config.hook_timeout, Seconds(3));
    EXPECT_EQ(config.profile, "/etc/vrx4620/profile.toml");
    EXPECT_EQ(config.profile_check_interval, Seconds(60));
    EXPECT_EQ(config.state_dir, "/srv/vrx4620");
    EXPECT_FALSE(config.keep_awake);
    EXPECT_EQ(config.keep_awake_limit, Seconds(600));
    EXPECT_EQ(config.supply_floor_mv, 11800);
    EXPECT_EQ(config.supply_floor_delay, Seconds(90));
    EXPECT_EQ(config.given_at.at("supply_floor_mv"), "full.toml:13");
    // In the order they go off.
    ASSERT_EQ(config.ignition_off_modules.size(), 3u);
    EXPECT_EQ(config.ignition_off_modules[0].module, "ext-12v");
    EXPECT_EQ(config.ignition_off_modules[1].module, "wwan");
    EXPECT_EQ(config.ignition_off_modules[1].delay, Seconds(300));
    EXPECT_EQ(config.ignition_off_modules[2].module, "wifi");
    const std::array<AlarmRule, ALARM_COUNT> expected{{{Action::PowerOff, Seconds(1)},
                                                       {Action::PowerOff, Seconds(30)},
                                                       {Action::Log, Seconds(0)},
                                                       {Action::PowerOff, Seconds(0.25)},
                                                       {Action::PowerOff, Seconds(5)}}};
    for (std::size_t alarm = 0; alarm < ALARM_COUNT; ++alarm) {
        EXPECT_EQ(config.alarms[alarm].action, expected[alarm].action) << ALARM_KEYS[alarm];
        EXPECT_EQ(config.alarms[alarm].delay, expected[alarm].delay) << ALARM_KEYS[alarm];
    }
}

// The fleet's sections: off and on their defaults when absent, every key read.
TEST(ServiceConfig, ReadsTheFleetSections) {
    const ConfigLoad defaults = ParseServiceConfig("", "empty.toml");
    ASSERT_TRUE(defaults.config) << defaults.error;
    EXPECT_FALSE(defaults.config->mqtt.Enabled());
    EXPECT_EQ(defaults.config->metrics.listen, "127.0.0.1:9620");
    EXPECT_EQ(defaults.config->mqtt.outbox, "/var/lib/vrx4620/outbox.db");
    EXPECT_EQ(defaults.config->mqtt.outbox_max_messages, 100000);
    EXPECT_EQ(defaults.config->mqtt.outbox_max_age_days, 30);
    EXPECT_EQ(defaults.config->mqtt.state_interval, Seconds(60));
    EXPECT_FALSE(defaults.config->mqtt.homeassistant);
    EXPECT_EQ(defaults.config->mqtt.homeassistant_prefix, "homeassistant");

    const ConfigLoad load = ParseServiceConfig(R"(
[metrics]
listen = ""
[mqtt]
host = "broker.example.net"
ca_file = "/etc/vrx4620/fleet-ca.pem"
cert_file = "/etc/vrx4620/vehicle.pem"
key_file = "/etc/vrx4620/vehicle.key"
username = "vehicle-0042"
password_file = "/etc/vrx4620/mqtt.password"
client_id = "v42"
topic_prefix = "fleet/v42"
protocol = 5
keep_alive = 30
state_interval = 1
outbox = "/srv/outbox.db"
outbox_max_messages = 10
outbox_max_age_days = 0.5
homeassistant = true
homeassistant_prefix = "ha/fleet"
)",
                                               "fleet.toml");
    ASSERT_TRUE(load.config) << load.error;
    const MqttConfig& mqtt = load.config->mqtt;
    EXPECT_EQ(load.config->metrics.listen, "");
    EXPECT_TRUE(mqtt.Enabled());
    EXPECT_EQ(mqtt.Port(), 8883) << "TLS without a port";
    EXPECT_EQ(mqtt.ca_file, "/etc/vrx4620/fleet-ca.pem");
    EXPECT_EQ(mqtt.cert_file, "/etc/vrx4620/vehicle.pem");
    EXPECT_EQ(mqtt.key_file, "/etc/vrx4620/vehicle.key");
    EXPECT_EQ(mqtt.username, "vehicle-0042");
    EXPECT_EQ(mqtt.password_file, "/etc/vrx4620/mqtt.password");
    EXPECT_EQ(mqtt.client_id, "v42");
    EXPECT_EQ(mqtt.topic_prefix, "fleet/v42");
    EXPECT_EQ(mqtt.protocol, 5);
    EXPECT_EQ(mqtt.keep_alive, Seconds(30));
    EXPECT_EQ(mqtt.state_interval, Seconds(1));
    EXPECT_EQ(mqtt.outbox, "/srv/outbox.db");
    EXPECT_EQ(mqtt.outbox_max_messages, 10);
    EXPECT_EQ(mqtt.outbox_max_age_days, 0.5);
    EXPECT_TRUE(mqtt.homeassistant);
    EXPECT_EQ(mqtt.homeassistant_prefix, "ha/fleet");
}

TEST(ServiceConfig, WakeAtAlsoAsATomlTime) {
    const ConfigLoad load = ParseServiceConfig("wake_at = 23:59:58\n", "time.toml");
    ASSERT_TRUE(load.config) << load.error;
    EXPECT_EQ(*load.config->wake_at, (vrxctl::TimeOfDay{23, 59, 58}));
}

struct Refusal {
    const char* text;
    const char* error;  // the whole message: file, line and reason
};

class ServiceConfigRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ServiceConfigRefusal, NamesFileLineAndReason) {
    const ConfigLoad load = ParseServiceConfig(GetParam().text, "/etc/vrx4620/vrx4620d.toml");
    EXPECT_FALSE(load.config);
    EXPECT_EQ(load.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    BadFiles, ServiceConfigRefusal,
    testing::Values(
        Refusal{"sleep_key = \"suspend\"\nsleep_kye = \"ignore\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: unknown key \"sleep_kye\""},
        Refusal{"\n\nsleep_key = \"reboot\"\n",
                "/etc/vrx4620/vrx4620d.toml:3: \"sleep_key\" must be one of \"suspend\", \"hibernate\", "
                "\"poweroff\", \"ignore\""},
        Refusal{"ignition_off = \"hibernate\"\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"ignition_off\" must be one of \"poweroff\", \"suspend\", \"ignore\""},
        Refusal{"sleep_key = 1\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"sleep_key\" must be one of \"suspend\", \"hibernate\", "
                "\"poweroff\", \"ignore\""},
        Refusal{"ignition_off_delay = -1\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"ignition_off_delay\" must be a number of seconds from 0 to 86400"},
        Refusal{"ignition_off_delay = \"10\"\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"ignition_off_delay\" must be a number of seconds from 0 to 86400"},
        Refusal{"ignition_off_delay = nan\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"ignition_off_delay\" must be a number of seconds from 0 to 86400"},
        Refusal{"hook_timeout = 0\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"hook_timeout\" must be a number of seconds from above 0 to 86400"},
        Refusal{"wake_at = \"24:00:00\"\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"wake_at\" must be a time of day \"HH:MM:SS\""},
        Refusal{"hook_dir = \"event.d\"\n", "/etc/vrx4620/vrx4620d.toml:1: \"hook_dir\" must be an absolute path"},
        Refusal{"profile = \"fleet.toml\"\n", "/etc/vrx4620/vrx4620d.toml:1: \"profile\" must be an absolute path"},
        Refusal{"state_dir = \"state\"\n", "/etc/vrx4620/vrx4620d.toml:1: \"state_dir\" must be an absolute path"},
        Refusal{"keep_awake = \"yes\"\n", "/etc/vrx4620/vrx4620d.toml:1: \"keep_awake\" must be true or false"},
        Refusal{"profile_check_interval = 0\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"profile_check_interval\" must be a number of seconds from above 0 to "
                "86400"},
        Refusal{"[alarms]\nlow_voltage = \"suspend\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"low_voltage\" must be one of \"log\", \"poweroff\""},
        Refusal{"[alarms]\nlow_voltage_delay = 1e9\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"low_voltage_delay\" must be a number of seconds from 0 to 86400"},
        Refusal{"[alarms]\nsmoke = \"log\"\n", "/etc/vrx4620/vrx4620d.toml:2: unknown key \"smoke\" in [alarms]"},
        Refusal{"low_voltage = \"log\"\n", "/etc/vrx4620/vrx4620d.toml:1: unknown key \"low_voltage\""},
        Refusal{"alarms = \"log\"\n", "/etc/vrx4620/vrx4620d.toml:1: \"alarms\" must be a table: [alarms]"},
        Refusal{"[alarm]\nlow_voltage = \"log\"\n", "/etc/vrx4620/vrx4620d.toml:1: unknown section [alarm]"},
        Refusal{"[mqtt]\npassword = \"x\"\n", "/etc/vrx4620/vrx4620d.toml:2: unknown key \"password\" in [mqtt]"},
        Refusal{"[mqtt]\nport = 70000\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"port\" must be a whole number from 1 to 65535"},
        Refusal{"[mqtt]\nprotocol = 4\n", "/etc/vrx4620/vrx4620d.toml:2: \"protocol\" must be \"3.1.1\" or 5"},
        Refusal{"[mqtt]\noutbox = \"outbox.db\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"outbox\" must be an absolute path"},
        Refusal{"[mqtt]\noutbox_max_age_days = 0\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"outbox_max_age_days\" must be a number above 0, at most 3650"},
        Refusal{"[mqtt]\nhomeassistant = \"yes\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"homeassistant\" must be true or false"},
        Refusal{"[mqtt]\nhomeassistant_prefix = \"ha/#\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"homeassistant_prefix\" must be a topic without wildcards or empty "
                "levels, such as \"homeassistant\""},
        Refusal{"[mqtt]\nhomeassistant_prefix = \"ha/\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"homeassistant_prefix\" must be a topic without wildcards or empty "
                "levels, such as \"homeassistant\""},
        Refusal{"supply_floor_mv = 11.5\n",
                "/etc/vrx4620/vrx4620d.toml:1: \"supply_floor_mv\" must be a whole number from 0 to 40000"},
        Refusal{"[ignition_off_modules]\nwwan = 300\nmodem = 60\n",
                "/etc/vrx4620/vrx4620d.toml:3: \"modem\" is not a module of the board; the modules: wwan, wifi, "
                "bluetooth, gps, usb, ext-12v"},
        Refusal{"[ignition_off_modules]\nwifi = -1\n",
                "/etc/vrx4620/vrx4620d.toml:2: \"wifi\" must be a number of seconds from 0 to 86400"},
        Refusal{"[metrics]\nlisten = 9620\n", "/etc/vrx4620/vrx4620d.toml:2: \"listen\" must be a string"},
        Refusal{"sleep_key = \"suspend\"\nhook_timeout = 9\u01f2\n",
                "/etc/vrx4620/vrx4620d.toml:2: character U+01F2 outside a string or a comment"},
        Refusal{"hook_dir = \"\"\"\\\n  \u00a7\"\"\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: character U+00A7 after a backslash or a line-ending backslash of a "
                "multi-line string cannot be read; write it as \\u00A7"},
        Refusal{"sleep_key = \"suspend\"\nsleep_key = \"ignore\"\n",
                "/etc/vrx4620/vrx4620d.toml:2: Error while parsing key-value pair: cannot redefine existing string 'sleep_key'"}));

TEST(ServiceConfig, SyntaxErrorNamesItsLine) {
    const ConfigLoad load = ParseServiceConfig("sleep_key = \"suspend\"\n\nignition_off = \n", "broken.toml");
    EXPECT_FALSE(load.config);
    EXPECT_EQ(load.error.rfind("broken.toml:3: ", 0), 0u) << load.error;
}

class ServiceConfigFile : public testing::Test {
protected:
    void TearDown() override { vrxdtest::RemoveTree(m_directory); }
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
};

TEST_F(ServiceConfigFile, MissingDefaultFileMeansDefaultsAndMissingNamedFileIsRefused) {
    const std::string missing = m_directory + "/vrx4620d.toml";
    const ConfigLoad optional = LoadServiceConfig(missing, ConfigFile::Optional);
    ASSERT_TRUE(optional.config);
    EXPECT_TRUE(optional.from_defaults);
    EXPECT_EQ(optional.config->sleep_key, Action::Suspend);

    const ConfigLoad required = LoadServiceConfig(missing, ConfigFile::Required);
    EXPECT_FALSE(required.config);
    EXPECT_EQ(required.error, missing + ": cannot read: No such file or directory");
}

TEST_F(ServiceConfigFile, ReadsAFileAndNamesItInErrors) {
    const std::string path = m_directory + "/vrx4620d.toml";
    vrxdtest::WriteFile(path, "sleep_key = \"ignore\"\n");
    const ConfigLoad good = LoadServiceConfig(path, ConfigFile::Optional);
    ASSERT_TRUE(good.config) << good.error;
    EXPECT_FALSE(good.from_defaults);
    EXPECT_EQ(good.config->sleep_key, Action::Ignore);

    vrxdtest::WriteFile(path, "# comment\nsleep_key = \"nap\"\n");
    EXPECT_EQ(LoadServiceConfig(path).error.rfind(path + ":2: \"sleep_key\"", 0), 0u);
}

TEST_F(ServiceConfigFile, ADirectoryIsRefused) {
    const ConfigLoad load = LoadServiceConfig(m_directory, ConfigFile::Optional);
    EXPECT_FALSE(load.config);
    EXPECT_EQ(load.error, m_directory + ": cannot read: Is a directory");
}

}  // namespace
}  // namespace vrxd
