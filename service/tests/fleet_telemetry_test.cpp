// The outbox's writer, on a real SQLite file: every event the record hears
// reaches the outbox once and in order, those queued when the telemetry
// stops included, and one recorded after its stop is in the outbox before
// the record's Add returns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board_reading.h"
#include "event_record.h"
#include "fleet_telemetry.h"
#include "outbox.h"
#include "process_support.h"
#include "service_config.h"
#include "service_state.h"

namespace {

class FleetOutboxWriter : public testing::Test {
protected:
    void SetUp() override {
        // The link is made but never started: only its outbox is used.
        m_config.mqtt.host = "127.0.0.1";
        m_config.mqtt.outbox = m_folder + "/outbox.db";
        m_telemetry = std::make_unique<vrxd::FleetTelemetry>(m_config, m_state);
        std::string error;
        ASSERT_TRUE(m_telemetry->Prepare(m_record, m_reader, error)) << error;
    }
    void TearDown() override {
        m_telemetry.reset();
        vrxdtest::RemoveTree(m_folder);
    }

    void Alarms(unsigned first, unsigned last) {
        for (unsigned code = first; code <= last; ++code) {
            m_record.Add(vrxd::RecordKind::Event, "alarm", {"alarm", code});
        }
    }
    // The alarms' codes in the outbox, oldest first, as a reader of the file finds them.
    std::vector<unsigned> Committed() const {
        std::string error;
        const auto outbox = vrxd::Outbox::Open(m_config.mqtt.outbox, {}, error);
        EXPECT_TRUE(outbox) << error;
        std::vector<unsigned> codes;
        if (!outbox) return codes;
        for (const vrxd::Outbox::Message& message : outbox->TakeForSending(0, 10'000)) {
            const auto at = message.payload.find("\"code\":");
            codes.push_back(at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(message.payload.substr(at + 7))));
        }
        return codes;
    }
    static std::vector<unsigned> Codes(unsigned first, unsigned last) {
        std::vector<unsigned> codes;
        for (unsigned code = first; code <= last; ++code) codes.push_back(code);
        return codes;
    }

    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
    vrxd::ServiceConfig m_config;
    vrxd::ServiceState m_state;
    vrxd::EventRecord m_record;
    vrxd::BoardReader m_reader;
    std::unique_ptr<vrxd::FleetTelemetry> m_telemetry;
};

TEST_F(FleetOutboxWriter, CommitsABurstQueuedAtItsStopAndWhatCameAfterAtOnce) {
    // A burst the writer is still committing when the stop comes.
    Alarms(1, 200);
    m_telemetry->Stop();
    ASSERT_EQ(Committed(), Codes(1, 200));
    Alarms(201, 202);
    EXPECT_EQ(Committed(), Codes(1, 202)) << "committed on the recording thread itself";
}

}  // namespace
