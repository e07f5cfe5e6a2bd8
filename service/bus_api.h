// vrx4620d on the system bus: the name io.vrx4620.Board1 with the objects
// /io/vrx4620/Board1 (the board's values, Set, LoadDefaults, Save, the sleep
// key and the alarms) and /io/vrx4620/Policy1 (the policy's pending action,
// the profile, the record), as service/system/io.vrx4620.Board1.xml
// describes them, with the standard Properties, Introspectable, Peer and
// ObjectManager interfaces.
//
// One thread does all the bus work and never waits for the board or polkit:
// a method call asks polkit (CheckAuthorization for the caller's bus name)
// without waiting for the answer; once allowed, the board work runs on a
// worker thread of its own through the library, as the policy's does, and the
// reply goes back through the bus thread. The values come from the service's
// one board reader, the signals from the policy's record; a bus client adds
// no board traffic.
//
// Without a system bus (DBUS_SYSTEM_BUS_ADDRESS when set) the service runs
// on: one line says so, and the bus is tried again every few seconds.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "board_reading.h"
#include "bus_properties.h"
#include "component_thread.h"
#include "event_record.h"
#include "policy_log.h"
#include "policy_status.h"
#include "service_state.h"

namespace vrxd {

class ProfileKeeper;

// The Policy1 object's properties, as last announced.
struct PolicyView {
    std::string action;  // the pending action due first; empty for none
    std::string reason;
    std::uint64_t deadline = 0;  // microseconds since the epoch
    std::vector<KeepAwakeHolder> keep_awake;
    bool profile_held = false;
    bool profile_matches = false;
};

class BusApi {
public:
    struct Sources {
        const ServiceState& state;
        EventRecord& record;
        BoardReader& reader;
        std::function<PolicyStatus()> policy;
    };

    // Listens to the record and the reader: made before either starts.
    BusApi(Sources sources, PolicyLog log);
    ~BusApi();
    BusApi(const BusApi&) = delete;
    BusApi& operator=(const BusApi&) = delete;

    // Connects on the bus thread; `profile` may be null. The reader runs
    // with the policy.
    void Start(ProfileKeeper* profile);
    void Stop();

    // What a method's board work ends in: the words to return, or an error.
    struct Outcome {
        std::vector<std::string> words;
        std::string error_name;  // empty: succeeded
        std::string error_message;
    };
    using Work = std::function<Outcome()>;

private:
    struct Inbox;
    struct Call;
    class Worker;

    void Loop();
    void TakeInbox(std::optional<BoardReading>& reading, std::deque<RecordEntry>& entries,
                   std::deque<std::function<void()>>& replies);
    bool Connect();
    void Disconnect();
    std::vector<sd_bus_vtable> BoardVtable();
    std::vector<sd_bus_vtable> PolicyVtable();
    void OnReading(const BoardReading& reading);
    void OnRecord(const RecordEntry& entry);
    void EmitBoardChanges();
    void EmitPolicyChanges();
    void EmitPolicySignal(const RecordEntry& entry);

    // The methods' common path: polkit, then the worker, then the reply.
    int Authorize(sd_bus_message* message, std::string_view action, bool returns_words, Work work);
    static int OnPolkitAnswer(sd_bus_message* answer, void* userdata, sd_bus_error* error);
    void Reply(const Call& call, const Outcome& outcome);

    static int GetBoardProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                                sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnSet(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int OnLoadDefaults(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int OnSave(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int GetPolicyProperty(sd_bus* bus, const char* path, const char* interface, const char* property,
                                 sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int OnHoldProfile(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int OnReleaseProfile(sd_bus_message* message, void* userdata, sd_bus_error* error);
    static int OnHistory(sd_bus_message* message, void* userdata, sd_bus_error* error);
    int ChangeProfile(sd_bus_message* message, sd_bus_error* error, void (ProfileKeeper::*change)());

    const Sources m_sources;
    const PolicyLog m_log;
    vrx::runtime::ComponentThread m_thread;  // the bus thread, woken by the inbox
    std::shared_ptr<Inbox> m_inbox;
    std::unique_ptr<Worker> m_worker;
    ProfileKeeper* m_profile = nullptr;

    // Only the bus thread touches these.
    sd_bus* m_bus = nullptr;
    std::vector<sd_bus_slot*> m_slots;
    std::vector<sd_bus_vtable> m_board_vtable;
    std::vector<sd_bus_vtable> m_policy_vtable;
    bool m_told_no_bus = false;
    BoardPropertyValues m_board_values;
    std::vector<PropertyValue> m_board_shown;  // as last announced
    PolicyView m_policy_shown;
    std::map<const Call*, std::shared_ptr<Call>> m_asking;  // waiting for polkit
    std::vector<std::shared_ptr<Call>> m_answered;          // let go after the bus's callbacks return
};

}  // namespace vrxd
