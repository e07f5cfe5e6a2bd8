/*
 * Serves the board and the service's policy as two objects on the system D-Bus. One bus thread
 * owns the connection: its loop takes readings, record entries and finished replies from a shared
 * inbox, turns them into signals and property changes, and lets sd-bus dispatch incoming calls. A
 * call that changes something is parsed, put to polkit without blocking, run on a worker thread,
 * and answered back on the bus thread through the inbox. Property reads are answered from the
 * values last announced, so they cause no board traffic. Stopping goes worker, bus thread, inbox,
 * in that order, so that replies already earned still go out.
 */
#include "bus_api.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>

#include "VRX4620.h"
#include "board_names.h"
#include "bus_calls.h"
#include "profile_keeper.h"
#include "settings_table.h"

namespace vrxd {
namespace {

constexpr const char* BUS_NAME = "io.vrx4620.Board1";
constexpr const char* BOARD_PATH = "/io/vrx4620/Board1";
constexpr const char* BOARD_INTERFACE = "io.vrx4620.Board1";
constexpr const char* POLICY_PATH = "/io/vrx4620/Policy1";
constexpr const char* POLICY_INTERFACE = "io.vrx4620.Policy1";

constexpr const char* POLKIT = "org.freedesktop.PolicyKit1";
constexpr const char* POLKIT_PATH = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* POLKIT_AUTHORITY = "org.freedesktop.PolicyKit1.Authority";
// Passed as the flags of the polkit check in Authorize; without it polkit would refuse at once
// where a password prompt could have settled the matter.
constexpr std::uint32_t ALLOW_USER_INTERACTION = 1;
// A person may be asked for a password meanwhile.
constexpr std::uint64_t POLKIT_TIMEOUT_USEC = 120'000'000;
// Counted from the failed attempt or the loss of the bus, not from the previous success.
constexpr auto RECONNECT_EVERY = std::chrono::seconds(5);

// sd_bus_get_timeout gives its due time on this same clock, in microseconds, which is why
// BusPollTimeout must not use the wall clock.
std::uint64_t MonotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 500,000 ns give 2,000,500.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// Milliseconds until sd-bus wants to be called again, at most `longest`.
int BusPollTimeout(sd_bus* bus, int longest) {
    // sd-bus reports an absolute time, and UINT64_MAX when it waits for nothing; then the caller's
    // own limit stands, as it does without a bus.
    std::uint64_t due = 0;
    if (!bus || sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX) return longest;
    const std::uint64_t now = MonotonicMicroseconds();
    // Rounded up, so that poll does not wake just before the due time and spin: 1,500 µs left
    // become 2 ms. A due time already past gives 0, which makes poll return at once.
    const std::uint64_t left = due <= now ? 0 : (due - now + 999) / 1000;
    // A negative `longest` means no limit, as for poll itself, so it must not enter the minimum;
    // the result is then capped only to fit an int.
    return longest < 0 ? static_cast<int>(std::min<std::uint64_t>(left, INT32_MAX))
                       : static_cast<int>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(longest)));
}

// An outcome with a non-empty error name is what Reply takes for a failure; the words stay empty.
BusApi::Outcome Failed(std::string_view request, int result) {
    return {{}, ErrorNameForResult(result), FailureMessage(request, result)};
}

// A change that `set` would make: the whole setting's values, or one item of it.
struct Change {
    // Not owned, and used later on the worker thread, so it has to point at a setting that
    // outlives the call.
    const vrxctl::Setting* setting = nullptr;
    // Left empty when `item` is set: the other values are then read from the board just before the
    // write.
    vrxctl::Values values;
    // Set only for a change of one item; MakeChange lays its value over a fresh reading at its
    // index.
    std::optional<vrxctl::ItemChange> item;
};

// Runs on the bus thread and touches no board, so bad arguments are turned down before polkit is
// asked. A failure comes back as no value plus the error text.
vrxctl::Checked<Change> ParseChange(const std::string& name, const std::vector<std::string>& arguments) {
    // Item names are tried first; a name that is not an item must be a whole setting that can be
    // written.
    if (const vrxctl::ItemSetting* item = vrxctl::FindItemSetting(name)) {
        vrxctl::Checked<vrxctl::ItemChange> parsed = item->ParseArguments(arguments);
        if (!parsed.value) return {std::nullopt, parsed.error};
        return {Change{&item->Whole(), {}, *parsed.value}, {}};
    }
    vrxctl::Checked<const vrxctl::Setting*> setting =
        vrxctl::SettingNamed(name, &vrxctl::Setting::Writable, "changed", vrxctl::ChangeableNames());
    if (!setting.value) return {std::nullopt, setting.error};
    vrxctl::ParseOutcome parsed = (*setting.value)->ParseArguments(arguments);
    if (!parsed.value) return {std::nullopt, parsed.error};
    return {Change{*setting.value, *parsed.value, std::nullopt}, {}};
}

// Writes the change as vrx4620ctl set does, then reads the whole setting back.
BusApi::Outcome MakeChange(const Change& change) {
    // Runs on the worker thread. A setting that can be read is read back after the write, so the
    // caller gets what the board now holds and not merely what was asked for.
    const vrxctl::Setting& setting = *change.setting;
    const std::string name(setting.name);
    vrxctl::Values values = change.values;
    if (change.item) {
        // The board takes the setting only as a whole, so one item is a read, a replacement and a
        // write. With 10, 20, 30 on the board and item index 1 set to 25, the write is 10, 25, 30.
        // Reading here and not while parsing picks up what jobs ahead in the queue have changed.
        vrxctl::Reading whole = vrxctl::ReadSetting(setting);
        if (whole.result != DEV_OK) return Failed("get " + name, whole.result);
        values = whole.values;
        values[change.item->index] = change.item->value;
    }
    if (const int written = vrxctl::WriteSetting(setting, values); written != DEV_OK) return Failed("set " + name, written);
    // A setting that can only be written has nothing to read back, so the values sent are
    // returned.
    if (!setting.Readable()) return {setting.Arguments(values), {}, {}};
    vrxctl::Reading after = vrxctl::ReadSetting(setting);
    if (after.result != DEV_OK) return Failed("get " + name, after.result);
    return {setting.Arguments(after.values), {}, {}};
}

// For board requests that take no arguments; success is an outcome with neither words nor an
// error.
BusApi::Outcome Request(std::string_view name, int (*request)()) {
    const int result = request();
    return result == DEV_OK ? BusApi::Outcome{} : Failed(name, result);
}

// sd-bus hands over the array and each string in it, so both are freed here after copying. On
// failure the array stays null, the list is empty, and `result` holds the negative error, which
// the caller must check before using the list.
std::vector<std::string> ReadStrings(sd_bus_message* message, int& result) {
    char** strings = nullptr;
    result = sd_bus_message_read_strv(message, &strings);
    std::vector<std::string> words;
    for (char** each = strings; each && *each; ++each) {
        words.emplace_back(*each);
        std::free(*each);
    }
    std::free(static_cast<void*>(strings));
    return words;
}

// A bus handler's body, with no exception let out to sd-bus.
template <typename Body>
int Guarded(sd_bus_error* error, Body body) {
    // The body's own return value goes through to sd-bus unchanged. An exception must not unwind
    // through the C library's frames, so it becomes a D-Bus error with the exception's text.
    try {
        return body();
    } catch (const std::exception& failure) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, failure.what());
    }
}

// D-Bus carries the time as an unsigned number, so a time before 1970 becomes 0 and does not wrap
// round to a huge one.
std::uint64_t EpochMicroseconds(std::chrono::system_clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(since, 0));
}

// Condenses the policy's state into what the Policy1 properties show. `profile` may be null when
// the service keeps none; the profile fields then keep their defaults.
PolicyView ViewOf(const PolicyStatus& status, const ProfileKeeper* profile) {
    PolicyView view;
    // Several actions may be pending, but the properties show one: the one due first. With none
    // pending the action, reason and deadline keep their defaults.
    const auto first = std::ranges::min_element(status.pending, {}, &PendingActionInfo::deadline);
    if (first != status.pending.end()) {
        view.action = first->action;
        view.reason = first->reason;
        view.deadline = EpochMicroseconds(first->deadline);
    }
    view.keep_awake = status.keep_awake;
    if (profile) {
        const ProfileStatus kept = profile->Status();
        view.profile_held = kept.held;
        // A match is claimed only once a check has taken place, so before the first check this is
        // false.
        view.profile_matches = kept.last_check.has_value() && kept.board_matched;
    }
    return view;
}

// Compares in order, so the same holders listed in another order count as a change and are
// announced.
bool SameHolders(const PolicyView& a, const PolicyView& b) {
    return std::ranges::equal(a.keep_awake, b.keep_awake, [](const KeepAwakeHolder& x, const KeepAwakeHolder& y) {
        return x.who == y.who && x.pid == y.pid && x.why == y.why;
    });
}

// The type string here must agree with the signature of KeepAwakeHolders in the table below. With
// no holders an empty array is written. After a failed append the rest are skipped and the first
// error is returned.
int AppendHolders(sd_bus_message* reply, const PolicyView& view) {
    int result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(sus)");
    for (const KeepAwakeHolder& holder : view.keep_awake) {
        if (result >= 0) result = sd_bus_message_append(reply, "(sus)", holder.who.c_str(), holder.pid, holder.why.c_str());
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

// The Policy1 properties, one row each.
struct PolicyProperty {
    const char* name;
    const char* signature;
    // Writes the value in exactly the type that `signature` names; sd-bus rejects a reply that
    // does not match it.
    int (*append)(sd_bus_message* reply, const PolicyView& view);
    // Decides whether EmitPolicyChanges announces the property, so it must compare everything that
    // `append` writes.
    bool (*same)(const PolicyView& a, const PolicyView& b);
};

// PolicyVtable, GetPolicyProperty and EmitPolicyChanges all walk this table, so a new property
// needs only a row here and a field in the view. Booleans are widened to int because sd-bus reads
// a "b" from its variable arguments as an int.
const std::array<PolicyProperty, 6> POLICY_PROPERTIES{{
    {"PendingAction", "s", [](sd_bus_message* r, const PolicyView& v) { return sd_bus_message_append(r, "s", v.action.c_str()); },
     [](const PolicyView& a, const PolicyView& b) { return a.action == b.action; }},
    {"PendingReason", "s", [](sd_bus_message* r, const PolicyView& v) { return sd_bus_message_append(r, "s", v.reason.c_str()); },
     [](const PolicyView& a, const PolicyView& b) { return a.reason == b.reason; }},
    {"PendingDeadline", "t", [](sd_bus_message* r, const PolicyView& v) { return sd_bus_message_append(r, "t", v.deadline); },
     [](const PolicyView& a, const PolicyView& b) { return a.deadline == b.deadline; }},
    {"KeepAwakeHolders", "a(sus)", AppendHolders, SameHolders},
    {"ProfileHeld", "b", [](sd_bus_message* r, const PolicyView& v) { return sd_bus_message_append(r, "b", int{v.profile_held}); },
     [](const PolicyView& a, const PolicyView& b) { return a.profile_held == b.profile_held; }},
    {"ProfileMatches", "b",
     [](sd_bus_message* r, const PolicyView& v) { return sd_bus_message_append(r, "b", int{v.profile_matches}); },
     [](const PolicyView& a, const PolicyView& b) { return a.profile_matches == b.profile_matches; }},
}};

}  // namespace

// What other threads hand the bus thread; shared with the listeners, which
// the record and the reader may call after the API is gone. A delivery wakes
// the bus thread under the mutex, and only while the inbox is open; Stop
// closes it once that thread has ended, before the thread's wake goes with
// the API. So no wake outlives the thread, and the thread's one wake serves
// both the inbox and the stop.
struct BusApi::Inbox {
    explicit Inbox(const vrx::runtime::ComponentThread& bus_thread) : thread(bus_thread) {}

    // Refers to a member of the API, so it may be used only while `open` is true and the mutex is
    // held.
    const vrx::runtime::ComponentThread& thread;
    std::mutex mutex;
    bool open = true;
    std::optional<BoardReading> reading;  // only the newest matters
    // Unlike readings, entries are all kept and in order, since each may become a signal of its
    // own.
    std::deque<RecordEntry> entries;
    // Closures that the bus thread runs; the worker puts them here because replies are to be sent
    // from that thread.
    std::deque<std::function<void()>> replies;

    // `put` runs under the mutex, so it should only store something. After Close the delivery is
    // dropped without a word.
    template <typename Put>
    void Deliver(Put put) {
        std::lock_guard lock(mutex);
        if (!open) return;
        put(*this);
        thread.Wake();
    }

    void Close() {
        std::lock_guard lock(mutex);
        open = false;
        // The closures hold their calls, and the listeners may keep the inbox alive for long;
        // clearing lets go of the calls and their messages now.
        replies.clear();
    }
};

// A method call on its way: asking polkit, then at the worker, then replied.
struct BusApi::Call {
    // Who holds the call moves along with it: m_asking while polkit decides, then m_answered and
    // the worker's job, then the reply closure in the inbox.
    BusApi* api = nullptr;
    sd_bus_message* message = nullptr;  // referenced while the call lives
    // Belongs to the pending polkit request; dropping it cancels the request, so no answer can
    // come back to a destroyed call.
    sd_bus_slot* polkit = nullptr;
    std::string action;
    // Has to agree with the method's declared result: true for "as", false for an empty reply.
    bool returns_words = false;
    // Runs on the worker thread, so it may block on the board, but it must not use the bus
    // connection.
    Work work;

    ~Call() {
        sd_bus_slot_unref(polkit);
        sd_bus_message_unref(message);
    }
};

// The board work of the methods, one after the other, off the bus thread.
class BusApi::Worker {
public:
    bool Start(std::string& error) { return m_thread.Start([this] { Loop(); }, error); }
    void Post(std::function<void()> job) {
        {
            // The lock covers only the queue and is released before the wake, so the worker does
            // not wake up just to wait for it.
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_thread.Wake();
    }
    // Finishes what is queued, then ends.
    void Stop() { m_thread.Stop(); }

private:
    // The stop is read before the queue, so what was posted before it is done.
    void Loop() {
        for (;;) {
            const bool stopping = m_thread.Stopping();
            while (std::function<void()> job = Next()) job();
            if (stopping) return;
            m_thread.Sleep();
        }
    }
    // An empty function means the queue is empty and ends the inner loop. The job is moved out
    // under the lock but run after it is released, so the bus thread can post more while a slow
    // board request runs.
    std::function<void()> Next() {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty()) return {};
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        return job;
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    vrx::runtime::ComponentThread m_thread;
};

// The listeners capture the shared inbox and not the API, since they may be called after it is
// gone. What they deliver before Start waits in the inbox for the loop's first pass.
BusApi::BusApi(Sources sources, PolicyLog log)
    : m_sources(sources), m_log(std::move(log)), m_inbox(std::make_shared<Inbox>(m_thread)),
      m_worker(std::make_unique<Worker>()) {
    m_sources.reader.AddListener([inbox = m_inbox](const BoardReading& reading, bool) {
        inbox->Deliver([&](Inbox& box) { box.reading = reading; });
    });
    m_sources.record.AddListener([inbox = m_inbox](const RecordEntry& entry) {
        inbox->Deliver([&](Inbox& box) { box.entries.push_back(entry); });
    });
}

BusApi::~BusApi() { Stop(); }

// `profile` may be null; it is stored before the threads start, because they read it without a
// lock. A failure to start is logged and leaves the rest of the service running without the bus
// API.
void BusApi::Start(ProfileKeeper* profile) {
    m_profile = profile;
    std::string error;
    // The worker starts first, so it is there before the first call can be posted. If the bus
    // thread then fails to start, the worker is stopped again.
    if (!m_worker->Start(error) || !m_thread.Start([this] { Loop(); }, error)) {
        m_log.Write("bus: not served: " + error);
        m_worker->Stop();
    }
}

void BusApi::Stop() {
    // The order matters: were the bus thread stopped first, replies to the worker's last jobs
    // would have nobody to send them. This waits for a board request already under way.
    m_worker->Stop();  // its last replies reach the inbox
    m_thread.Stop();
    m_inbox->Close();
}

// Moves everything out in one short lock, so the bus thread handles it unlocked and the threads
// that deliver do not wait for D-Bus traffic.
void BusApi::TakeInbox(std::optional<BoardReading>& reading, std::deque<RecordEntry>& entries,
                       std::deque<std::function<void()>>& replies) {
    std::lock_guard lock(m_inbox->mutex);
    reading = std::exchange(m_inbox->reading, std::nullopt);
    entries = std::exchange(m_inbox->entries, {});
    replies = std::exchange(m_inbox->replies, {});
}

// Each pass takes the inbox, connects if that is due, announces news, then sleeps in poll until a
// wake, bus traffic or a timeout. The first attempt to connect is due at once.
void BusApi::Loop() {
    auto next_connect = std::chrono::steady_clock::now();
    for (;;) {
        std::optional<BoardReading> reading;
        std::deque<RecordEntry> entries;
        std::deque<std::function<void()>> replies;
        // Read before the inbox: the worker's last replies, delivered before
        // the stop, still go out.
        const bool stopping = m_thread.Stopping();
        TakeInbox(reading, entries, replies);
        for (auto& reply : replies) reply();
        if (stopping) break;
        // Comes before the news is handled, so what arrived in this pass is compared with the
        // values Connect has just recorded and announced if it differs.
        if (!m_bus && std::chrono::steady_clock::now() >= next_connect) {
            if (!Connect()) next_connect = std::chrono::steady_clock::now() + RECONNECT_EVERY;
        }
        // Called without a bus too: the stored board values stay current, and a later connection
        // starts from them.
        if (reading) OnReading(*reading);
        for (const RecordEntry& entry : entries) OnRecord(entry);

        int timeout = -1;
        if (!m_bus) {
            // Without a bus the only deadline is the next attempt to connect. Rounding up turns
            // 0.4 ms left into 1 ms; rounding down would give 0 and spin until the time came.
            timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                           next_connect - std::chrono::steady_clock::now()).count());
            timeout = std::max(timeout, 0);
        }
        // poll ignores a negative descriptor, so without a bus the second slot is idle and the
        // wake alone can interrupt the wait.
        pollfd fds[2] = {m_thread.WakeSlot(), {-1, 0, 0}};
        if (m_bus) fds[1] = {sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0};
        // An interrupted poll is no failure and the pass goes on; any other error ends the loop
        // and the bus service with it.
        if (::poll(fds, 2, BusPollTimeout(m_bus, timeout)) < 0 && errno != EINTR) break;
        m_thread.TakeWake(fds[0]);
        if (!m_bus) continue;
        int processed = 0;
        // One call handles at most a single step, and messages already read into sd-bus's queue
        // would not make the descriptor readable again, so this repeats until nothing is left (0)
        // or the connection fails (negative). Method handlers and polkit answers run inside it.
        while ((processed = sd_bus_process(m_bus, nullptr)) > 0) {
        }
        // Only now is no polkit callback running, so the calls kept back by OnPolkitAnswer may
        // release their slots.
        m_answered.clear();
        if (processed < 0) {
            m_log.Write(std::string("bus: the system bus went away: ") + std::strerror(-processed));
            // Waiting the full interval before reconnecting gives a restarting bus time to come
            // back.
            Disconnect();
            next_connect = std::chrono::steady_clock::now() + RECONNECT_EVERY;
        }
    }
    // The connection is closed on the thread that used it, and the replies sent above are flushed
    // on the way.
    Disconnect();
}

// Built from the same property list that the getter and the change signals use, so the three
// cannot disagree.
std::vector<sd_bus_vtable> BusApi::BoardVtable() {
    std::vector<sd_bus_vtable> table{SD_BUS_VTABLE_START(0)};
    for (const BoardProperty& property : BoardProperties()) {
        // The name goes to sd-bus as a C string, so each property name in the list must be
        // null-terminated although it is a string view. The flag promises clients a change signal,
        // which EmitBoardChanges keeps.
        table.push_back(SD_BUS_PROPERTY(property.name.data(), Signature(property.shape), GetBoardProperty, 0,
                                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE));
    }
    // Marked unprivileged so that sd-bus passes on calls from ordinary users; whether they are
    // allowed is decided by polkit in Authorize.
    table.push_back(SD_BUS_METHOD_WITH_NAMES("Set", "sas", SD_BUS_PARAM(setting) SD_BUS_PARAM(values), "as",
                                             SD_BUS_PARAM(read_back), OnSet, SD_BUS_VTABLE_UNPRIVILEGED));
    table.push_back(SD_BUS_METHOD("LoadDefaults", "", "", OnLoadDefaults, SD_BUS_VTABLE_UNPRIVILEGED));
    table.push_back(SD_BUS_METHOD("Save", "", "", OnSave, SD_BUS_VTABLE_UNPRIVILEGED));
    table.push_back(SD_BUS_SIGNAL("SleepKey", "", 0));
    table.push_back(SD_BUS_SIGNAL_WITH_NAMES("Alarm", "yas", SD_BUS_PARAM(code) SD_BUS_PARAM(names), 0));
    table.push_back(SD_BUS_VTABLE_END);
    return table;
}

// Either everything is registered and the starting values are recorded, or everything is undone
// and false returned. A failure is logged once and not again at each retry, until a connection has
// succeeded.
bool BusApi::Connect() {
    const int opened = sd_bus_open_system(&m_bus);
    if (opened < 0) {
        m_bus = nullptr;
        if (!m_told_no_bus) {
            m_log.Write(std::string("bus: no system bus (") + std::strerror(-opened) +
                        "): the board is served without the D-Bus API");
        }
        m_told_no_bus = true;
        return false;
    }
    // sd-bus goes on using the tables after registration, so they live in members and must not be
    // changed while their slots exist.
    m_board_vtable = BoardVtable();
    m_policy_vtable = PolicyVtable();
    sd_bus_slot* slot = nullptr;
    // The object manager lets a client list both objects and their properties with one call.
    int result = sd_bus_add_object_manager(m_bus, &slot, "/");
    if (result >= 0) {
        // Each slot is stored only after its step succeeded, so Disconnect releases exactly those
        // that were made.
        m_slots.push_back(slot);
        result = sd_bus_add_object_vtable(m_bus, &slot, BOARD_PATH, BOARD_INTERFACE, m_board_vtable.data(), this);
    }
    if (result >= 0) {
        m_slots.push_back(slot);
        result = sd_bus_add_object_vtable(m_bus, &slot, POLICY_PATH, POLICY_INTERFACE, m_policy_vtable.data(), this);
    }
    if (result >= 0) {
        m_slots.push_back(slot);
        // Asked for last, so whoever sees the name appear finds both objects in place. Without
        // flags the request fails if another process owns the name.
        result = sd_bus_request_name(m_bus, BUS_NAME, 0);
    }
    if (result < 0) {
        if (!m_told_no_bus) {
            m_log.Write(std::string("bus: cannot serve ") + BUS_NAME + " (" + std::strerror(-result) +
                        "): the board is served without the D-Bus API");
        }
        m_told_no_bus = true;
        Disconnect();
        return false;
    }
    m_told_no_bus = false;
    // These are the values property reads will return and later changes are measured against.
    // Filling them here is early enough, since handlers run only once the loop calls
    // sd_bus_process.
    m_board_values.SetAnswering(m_sources.state.BoardAnswering());
    m_board_shown.clear();
    for (const BoardProperty& property : BoardProperties()) m_board_shown.push_back(m_board_values.Value(property));
    m_policy_shown = ViewOf(m_sources.policy(), m_profile);
    m_log.Write(std::string("bus: serving ") + BUS_NAME + " on the system bus");
    return true;
}

// Calls go first because they hold polkit slots, then the object slots, then the connection. It
// also serves a half-finished Connect and a bus already closed. Calls that are with the worker
// live on, and Reply drops their answers while there is no bus.
void BusApi::Disconnect() {
    m_asking.clear();
    m_answered.clear();
    for (sd_bus_slot*& slot : m_slots) slot = sd_bus_slot_unref(slot);
    m_slots.clear();
    // Sends what is still queued before closing, and returns null, which marks the bus as gone for
    // all other methods.
    m_bus = sd_bus_flush_close_unref(m_bus);
}

void BusApi::OnReading(const BoardReading& reading) {
    m_board_values.Update(reading);
    m_board_values.SetAnswering(m_sources.state.BoardAnswering());
    EmitBoardChanges();
    EmitPolicyChanges();
}

std::vector<sd_bus_vtable> BusApi::PolicyVtable() {
    std::vector<sd_bus_vtable> table{SD_BUS_VTABLE_START(0)};
    for (const PolicyProperty& property : POLICY_PROPERTIES) {
        table.push_back(SD_BUS_PROPERTY(property.name, property.signature, GetPolicyProperty, 0,
                                        SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE));
    }
    table.push_back(SD_BUS_METHOD("HoldProfile", "", "", OnHoldProfile, SD_BUS_VTABLE_UNPRIVILEGED));
    table.push_back(SD_BUS_METHOD("ReleaseProfile", "", "", OnReleaseProfile, SD_BUS_VTABLE_UNPRIVILEGED));
    table.push_back(SD_BUS_METHOD_WITH_NAMES("History", "u", SD_BUS_PARAM(limit), "a(tsss)", SD_BUS_PARAM(entries),
                                             OnHistory, SD_BUS_VTABLE_UNPRIVILEGED));
    table.push_back(SD_BUS_SIGNAL_WITH_NAMES("ActionScheduled", "sst",
                                             SD_BUS_PARAM(action) SD_BUS_PARAM(reason) SD_BUS_PARAM(deadline), 0));
    table.push_back(SD_BUS_SIGNAL_WITH_NAMES("ActionCancelled", "ss", SD_BUS_PARAM(action) SD_BUS_PARAM(reason), 0));
    table.push_back(SD_BUS_SIGNAL_WITH_NAMES("ActionTaken", "ss", SD_BUS_PARAM(action) SD_BUS_PARAM(reason), 0));
    table.push_back(SD_BUS_SIGNAL_WITH_NAMES(
        "ProfileDrift", "sssb", SD_BUS_PARAM(setting) SD_BUS_PARAM(board) SD_BUS_PARAM(profile) SD_BUS_PARAM(corrected),
        0));
    table.push_back(SD_BUS_VTABLE_END);
    return table;
}

// Compares the current policy with what was last announced and names only the properties that
// differ; with no difference nothing is sent.
void BusApi::EmitPolicyChanges() {
    if (!m_bus) return;
    PolicyView now = ViewOf(m_sources.policy(), m_profile);
    std::vector<const char*> changed;
    for (const PolicyProperty& property : POLICY_PROPERTIES) {
        if (!property.same(now, m_policy_shown)) changed.push_back(property.name);
    }
    if (changed.empty()) return;
    // Must come before the signal: sd-bus gets the values for it by calling GetPolicyProperty,
    // which reads this member.
    m_policy_shown = std::move(now);
    // sd-bus expects a list of names that ends in null.
    changed.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(m_bus, POLICY_PATH, POLICY_INTERFACE, const_cast<char**>(changed.data()));
}

// Turns a record entry into the matching Policy1 signal; entries of other kinds send none.
void BusApi::EmitPolicySignal(const RecordEntry& entry) {
    const RecordDetail& detail = entry.detail;
    switch (entry.kind) {
    case RecordKind::Decision:
        // Every decision not named "cancelled" is announced as scheduled; one without a deadline
        // carries 0.
        if (detail.name == "cancelled") {
            sd_bus_emit_signal(m_bus, POLICY_PATH, POLICY_INTERFACE, "ActionCancelled", "ss", detail.action.c_str(),
                               detail.reason.c_str());
        } else {
            sd_bus_emit_signal(m_bus, POLICY_PATH, POLICY_INTERFACE, "ActionScheduled", "sst", detail.action.c_str(),
                               detail.reason.c_str(),
                               detail.deadline ? EpochMicroseconds(*detail.deadline) : std::uint64_t{0});
        }
        break;
    case RecordKind::Action:
        sd_bus_emit_signal(m_bus, POLICY_PATH, POLICY_INTERFACE, "ActionTaken", "ss", detail.action.c_str(),
                           detail.reason.c_str());
        break;
    case RecordKind::ProfileDrift:
        // An entry of this kind may lack the details, and without them there is nothing to
        // announce.
        if (detail.drift) {
            sd_bus_emit_signal(m_bus, POLICY_PATH, POLICY_INTERFACE, "ProfileDrift", "sssb", detail.drift->setting.c_str(),
                               detail.drift->board.c_str(), detail.drift->profile.c_str(), int{detail.drift->corrected});
        }
        break;
    default: break;
    }
}

void BusApi::EmitBoardChanges() {
    if (!m_bus) return;
    std::vector<const char*> changed;
    const auto properties = BoardProperties();
    for (std::size_t i = 0; i < properties.size(); ++i) {
        PropertyValue now = m_board_values.Value(properties[i]);
        // The two lists are matched by index, so m_board_shown must keep the order Connect gave
        // it.
        if (now == m_board_shown[i]) continue;
        // Stored before the signal is sent, because sd-bus asks GetBoardProperty for the values it
        // puts in.
        m_board_shown[i] = std::move(now);
        changed.push_back(properties[i].name.data());
    }
    if (changed.empty()) return;
    changed.push_back(nullptr);
    sd_bus_emit_properties_changed_strv(m_bus, BOARD_PATH, BOARD_INTERFACE, const_cast<char**>(changed.data()));
}

void BusApi::OnRecord(const RecordEntry& entry) {
    // Signals are not saved up for a later connection; a client that was away can ask for History.
    if (!m_bus) return;
    if (entry.detail.name == "sleep_key") {
        sd_bus_emit_signal(m_bus, BOARD_PATH, BOARD_INTERFACE, "SleepKey", "");
    } else if (entry.detail.name == "alarm") {
        sd_bus_message* signal = nullptr;
        // Built piece by piece because the number of alarm names varies.
        int result = sd_bus_message_new_signal(m_bus, &signal, BOARD_PATH, BOARD_INTERFACE, "Alarm");
        const auto code = static_cast<std::uint8_t>(entry.detail.alarm_code);
        if (result >= 0) result = sd_bus_message_append_basic(signal, SD_BUS_TYPE_BYTE, &code);
        std::vector<std::string> names;
        for (std::string_view name : vrxctl::AlarmNames(entry.detail.alarm_code)) names.emplace_back(name);
        if (result >= 0) result = AppendValue(signal, names);
        if (result >= 0) sd_bus_send(m_bus, signal, nullptr);
        // sd-bus holds its own reference to a message it is sending, so this gives up only ours;
        // it also does nothing when creation failed and the pointer is null.
        sd_bus_message_unref(signal);
    }
    EmitPolicySignal(entry);
    // The event behind an entry may have changed the pending action or the profile state, so the
    // properties are compared again.
    EmitPolicyChanges();
}

int BusApi::GetBoardProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                             void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] {
        auto* api = static_cast<BusApi*>(userdata);
        const auto properties = BoardProperties();
        for (std::size_t i = 0; i < properties.size(); ++i) {
            // Returns the value last announced and not a fresh one, so reads and change signals
            // agree.
            if (properties[i].name == property) return AppendValue(reply, api->m_board_shown[i]);
        }
        return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, property);
    });
}

// Asks polkit without waiting, so the bus thread keeps serving others while a person types a
// password. `work` runs only if the answer is yes.
int BusApi::Authorize(sd_bus_message* message, std::string_view action, bool returns_words, Work work) {
    auto call = std::make_shared<Call>();
    call->api = this;
    call->message = sd_bus_message_ref(message);
    call->action = action;
    call->returns_words = returns_words;
    call->work = std::move(work);
    sd_bus_message* check = nullptr;
    int result = sd_bus_message_new_method_call(m_bus, &check, POLKIT, POLKIT_PATH, POLKIT_AUTHORITY,
                                                "CheckAuthorization");
    if (result >= 0) {
        // The caller is named by its unique bus name, taken from the message. The 1 counts the
        // single entry of the subject's dictionary, the 0 says there are no further details, and
        // the last string is an empty cancellation id.
        result = sd_bus_message_append(check, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s",
                                       sd_bus_message_get_sender(message), call->action.c_str(), 0,
                                       ALLOW_USER_INTERACTION, "");
    }
    if (result >= 0) result = sd_bus_call_async(m_bus, &call->polkit, check, OnPolkitAnswer, call.get(), POLKIT_TIMEOUT_USEC);
    sd_bus_message_unref(check);
    if (result < 0) {
        // If polkit cannot be asked, the request is refused and the work is never run.
        return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED, "polkit cannot be asked: %s",
                                          std::strerror(-result));
    }
    // Entering the call after sending is early enough: the answer is dispatched by this same
    // thread, in a later sd_bus_process step. From here the map keeps the call alive, since sd-bus
    // holds only a bare pointer to it.
    m_asking.emplace(call.get(), call);
    // Tells sd-bus that the message is handled; the reply follows from OnPolkitAnswer or Reply.
    return 1;
}

int BusApi::OnPolkitAnswer(sd_bus_message* answer, void* userdata, sd_bus_error*) {
    auto* asked = static_cast<Call*>(userdata);
    BusApi& api = *asked->api;
    const auto found = api.m_asking.find(asked);
    if (found == api.m_asking.end()) return 0;
    // Copied before the erase, which would otherwise destroy the call while it is in use.
    std::shared_ptr<Call> call = found->second;
    api.m_asking.erase(found);
    api.m_answered.push_back(call);  // its slot is the one calling back
    int authorized = 0, challenge = 0;
    std::string refusal;
    // A timeout or a missing polkit arrives here as an error message and counts as a refusal.
    if (const sd_bus_error* failed = sd_bus_message_get_error(answer)) {
        refusal = std::string("polkit could not decide: ") + (failed->message ? failed->message : failed->name);
    } else if (sd_bus_message_enter_container(answer, SD_BUS_TYPE_STRUCT, "bba{ss}") < 0 ||
               sd_bus_message_read(answer, "bb", &authorized, &challenge) < 0) {
        refusal = "polkit's answer cannot be read";
    } else if (!authorized) {
        // Only `authorized` decides; `challenge` is read because it is part of the answer's
        // layout.
        refusal = "not authorized for " + call->action;
    }
    if (!refusal.empty()) {
        api.m_log.Write("bus: " + std::string(sd_bus_message_get_member(call->message)) + " from " +
                        sd_bus_message_get_sender(call->message) + " refused: " + refusal);
        sd_bus_reply_method_errorf(call->message, SD_BUS_ERROR_ACCESS_DENIED, "%s", refusal.c_str());
        return 0;
    }
    // The job holds the inbox and the call by shared pointer, so both last until it has run, even
    // if the bus is lost meanwhile.
    api.m_worker->Post([inbox = api.m_inbox, call] {
        Outcome outcome;
        try {
            outcome = call->work();
        } catch (const std::exception& failure) {
            // An exception on the worker thread would end the process; as an outcome it reaches
            // the caller as an error reply.
            outcome = {{}, SD_BUS_ERROR_FAILED, failure.what()};
        }
        inbox->Deliver([&](Inbox& box) {
            box.replies.push_back([call, outcome] { call->api->Reply(*call, outcome); });
        });
    });
    return 0;
}

// Runs on the bus thread, out of the inbox. It sends exactly one of an error, an empty return or a
// list of words.
void BusApi::Reply(const Call& call, const Outcome& outcome) {
    if (!m_bus) return;
    // Goes before the reply, so a caller that has its answer has already been sent the property
    // change it caused.
    EmitPolicyChanges();  // a hold or release shows at once
    if (!outcome.error_name.empty()) {
        sd_bus_reply_method_errorf(call.message, outcome.error_name.c_str(), "%s", outcome.error_message.c_str());
        return;
    }
    if (!call.returns_words) {
        sd_bus_reply_method_return(call.message, "");
        return;
    }
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_return(call.message, &reply) >= 0 && AppendValue(reply, outcome.words) >= 0) {
        // Given no bus, sd_bus_send uses the one the message belongs to.
        sd_bus_send(nullptr, reply, nullptr);
    }
    sd_bus_message_unref(reply);
}

int BusApi::OnSet(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] {
        const char* name = nullptr;
        int result = sd_bus_message_read(message, "s", &name);
        if (result < 0) return result;
        const std::vector<std::string> arguments = ReadStrings(message, result);
        if (result < 0) return result;
        // Checked before polkit is asked, so nobody types a password for a request that could not
        // succeed.
        vrxctl::Checked<Change> change = ParseChange(name, arguments);
        if (!change.value) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, change.error.c_str());
        const std::string_view action = ActionForSetting(name);
        // A setting may be valid and still have no polkit action; such a setting is not offered on
        // the bus.
        if (action.empty()) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "setting '%s' cannot be changed on the bus", name);
        // The change is copied into the work, which runs after this handler has returned.
        return static_cast<BusApi*>(userdata)->Authorize(message, action, true,
                                                         [change = *change.value] { return MakeChange(change); });
    });
}

int BusApi::OnLoadDefaults(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] {
        return static_cast<BusApi*>(userdata)->Authorize(message, SET_POWER_ACTION, false,
                                                         [] { return Request("load defaults", SetLoadDefault); });
    });
}

int BusApi::OnSave(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] {
        return static_cast<BusApi*>(userdata)->Authorize(message, SET_POWER_ACTION, false,
                                                         [] { return Request("save", SetFlashUpdate); });
    });
}

int BusApi::GetPolicyProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                              void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] {
        const auto* api = static_cast<BusApi*>(userdata);
        const auto found = std::ranges::find_if(
            POLICY_PROPERTIES, [&](const PolicyProperty& row) { return std::strcmp(row.name, property) == 0; });
        if (found == POLICY_PROPERTIES.end()) return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, property);
        return found->append(reply, api->m_policy_shown);
    });
}

int BusApi::ChangeProfile(sd_bus_message* message, sd_bus_error* error, void (ProfileKeeper::*change)()) {
    // Answered at once, since there is nothing polkit could allow.
    if (!m_profile) return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "the service keeps no profile");
    // The keeper is called on the worker thread, so it must outlive the worker. The policy change
    // shows on the bus when Reply compares the properties.
    return Authorize(message, HOLD_PROFILE_ACTION, false, [profile = m_profile, change] {
        (profile->*change)();
        return Outcome{};
    });
}

int BusApi::OnHoldProfile(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] { return static_cast<BusApi*>(userdata)->ChangeProfile(message, error, &ProfileKeeper::Hold); });
}

int BusApi::OnReleaseProfile(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    return Guarded(error,
                   [&] { return static_cast<BusApi*>(userdata)->ChangeProfile(message, error, &ProfileKeeper::Release); });
}

// Reads only what the service already keeps, on the bus thread.
int BusApi::OnHistory(sd_bus_message* message, void* userdata, sd_bus_error* error) {
    return Guarded(error, [&] {
        std::uint32_t limit = 0;
        if (const int read = sd_bus_message_read(message, "u", &limit); read < 0) return read;
        const auto* api = static_cast<BusApi*>(userdata);
        // A limit of 0 stands for the record's own KEPT bound.
        const std::vector<RecordEntry> entries = api->m_sources.record.History(limit == 0 ? EventRecord::KEPT : limit);
        sd_bus_message* reply = nullptr;
        int result = sd_bus_message_new_method_return(message, &reply);
        if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(tsss)");
        for (const RecordEntry& entry : entries) {
            if (result < 0) break;
            // The temporary string for the kind lives until the call ends, and sd-bus copies the
            // text into the message.
            result = sd_bus_message_append(reply, "(tsss)", EpochMicroseconds(entry.when),
                                           std::string(RecordKindName(entry.kind)).c_str(), entry.text.c_str(),
                                           entry.detail.reason.c_str());
        }
        if (result >= 0) result = sd_bus_message_close_container(reply);
        if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        // A negative result makes sd-bus answer with an error; 1 says the reply has been sent.
        return result < 0 ? result : 1;
    });
}

}  // namespace vrxd
