/*
 * Turns the service's in-memory state into Prometheus text and answers HTTP scrapes of /metrics
 * with it. Each scrape runs RenderMetrics, which takes a copy or snapshot from each source in turn
 * and appends it to one Exposition, family by family. EventCounters gathers its numbers between
 * scrapes: Count adds under a mutex and Snapshot copies under the same one, so formatting holds up
 * no recording. MetricsServer checks and binds the address on the caller's thread, then listens on
 * its own thread until Stop.
 */
#include "metrics.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <string_view>
#include <thread>

namespace vrxd {
namespace {

// The kinds that get a sample. A name missing here is still counted by EventCounters but never
// shown, so a new kind of event must be added here too.
constexpr std::array<std::string_view, 8> EVENT_KINDS{"sleep_key", "ignition_off", "ignition_on",   "alarm",
                                                      "action",    "events_lost",  "profile_drift", "keep_awake"};

// A label's value with backslash, quote and newline escaped.
std::string Escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The shortest text that reads back as `value`: 11.2, not 11.199999999999999.
std::string Number(double value) {
    // The longest shortest-form double takes 24 characters, so 32 always suffice and the error
    // code needs no check. to_chars writes no terminating zero, hence the length from its end
    // pointer. Large values may come out in exponent form, 1000000 as 1e+06, which Prometheus
    // reads as well.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

double UnixSeconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

// Collects the text of one scrape. Family must come before the samples of its metric, and those
// samples must follow without another family between them, since the format wants each metric in
// one group.
class Exposition {
public:
    void Family(std::string_view name, std::string_view type, std::string_view help) {
        m_text += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
        m_text += "# TYPE " + std::string(name) + " " + std::string(type) + "\n";
    }
    // `labels` is the finished inside of the braces, as Label builds it, several joined by commas;
    // nothing is escaped here.
    void Sample(std::string_view name, double value, const std::string& labels = {}) {
        m_text += std::string(name) + (labels.empty() ? "" : "{" + labels + "}") + " " + Number(value) + "\n";
    }
    std::string Text() && { return std::move(m_text); }

private:
    std::string m_text;
};

std::string Label(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + Escaped(value) + "\"";
}

// Rows of one metric must stand next to each other in the table: the HELP and TYPE lines are
// written whenever the name differs from the row before, so a scattered metric would get them
// twice.
void BoardValues(Exposition& out, const std::optional<BoardReading>& reading) {
    const auto& table = BoardValueTable();
    std::string_view family;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const BoardValueRow& row = table[i];
        if (row.metric.empty()) continue;
        if (row.metric != family) {
            out.Family(row.metric, "gauge", row.help);
            family = row.metric;
        }
        // The family's header is already out by now, so a value that could not be read leaves a
        // metric without samples rather than a false 0.
        if (!reading || i >= reading->values.size() || !reading->values[i]) continue;  // not read: no sample
        const std::vector<int>& values = *reading->values[i];
        for (std::size_t v = 0; v < values.size(); ++v) {
            const double value = row.switches ? (values[v] != 0 ? 1 : 0) : values[v] / row.metric_divisor;
            // A labelled row needs a name for each of its values, as names[v] is not checked. A
            // row without a label should carry one value, or the same series would appear twice in
            // a scrape.
            out.Sample(row.metric, value, row.label.empty() ? "" : Label(row.label, row.names[v]));
        }
    }
    out.Family("vrx4620_board_read_ok", "gauge", "1 when the last reading of the board got every value");
    // Written before the first reading too, as 0. The timestamp below waits for a reading, because
    // a 0 there would mean 1970.
    out.Sample("vrx4620_board_read_ok", reading && reading->Complete() ? 1 : 0);
    if (reading) {
        out.Family("vrx4620_board_read_timestamp_seconds", "gauge", "When the board was last read (Unix time)");
        out.Sample("vrx4620_board_read_timestamp_seconds", UnixSeconds(reading->when));
    }
}

void BrokerValues(Exposition& out, const ServiceSnapshot& state) {
    out.Family("vrx4620_board_answering", "gauge", "1 while the board answers the service");
    out.Sample("vrx4620_board_answering", state.board_answering ? 1 : 0);
    out.Family("vrx4620_clients", "gauge", "Clients connected to the board socket");
    out.Sample("vrx4620_clients", static_cast<double>(state.clients.size()));

    out.Family("vrx4620_requests_total", "counter", "Clients' requests by the client's command name and result");
    for (const auto& [name, counts] : state.requests_by_name) {
        // The position in the array is the enum's value, so the counts must stay in the order of
        // RequestResult; the dropped frames below rely on DropReason in the same way.
        for (std::size_t r = 0; r < counts.size(); ++r) {
            out.Sample("vrx4620_requests_total", static_cast<double>(counts[r]),
                       Label("client", name) + "," + Label("result", RequestResultName(static_cast<RequestResult>(r))));
        }
    }
    out.Family("vrx4620_frames_dropped_total", "counter", "Clients' frames that never reached the board, by reason");
    for (std::size_t r = 0; r < state.dropped.size(); ++r) {
        out.Sample("vrx4620_frames_dropped_total", static_cast<double>(state.dropped[r]),
                   Label("reason", DropReasonName(static_cast<DropReason>(r))));
    }
    out.Family("vrx4620_board_frames_dropped_total", "counter", "Bytes from the board that did not decode as a frame");
    out.Sample("vrx4620_board_frames_dropped_total", static_cast<double>(state.board_frames_dropped));
    out.Family("vrx4620_late_answers_total", "counter", "Board answers that came after their time-out");
    out.Sample("vrx4620_late_answers_total", static_cast<double>(state.late_answers));

    const AnswerTimes& times = state.answer_times;
    out.Family("vrx4620_board_answer_seconds", "histogram", "How long the board took to answer a request");
    // Each entry of `within` counts one interval, while a Prometheus bucket counts everything up
    // to its bound. Intervals of 2, 3 and 1 are therefore written as 2, 5 and 6.
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < ANSWER_TIME_BOUNDS.size(); ++b) {
        cumulative += times.within[b];
        out.Sample("vrx4620_board_answer_seconds_bucket", static_cast<double>(cumulative),
                   Label("le", Number(std::chrono::duration<double>(ANSWER_TIME_BOUNDS[b]).count())));
    }
    // Taken from the total and not from the running sum, so that it equals _count and includes
    // answers slower than the last bound: with 6 within the bounds and 7 in all, +Inf is 7.
    out.Sample("vrx4620_board_answer_seconds_bucket", static_cast<double>(times.count), Label("le", "+Inf"));
    out.Sample("vrx4620_board_answer_seconds_sum", std::chrono::duration<double>(times.total).count());
    out.Sample("vrx4620_board_answer_seconds_count", static_cast<double>(times.count));
}

void EventValues(Exposition& out, const EventCounters::Counts& counts) {
    out.Family("vrx4620_events_total", "counter", "The policy's events and actions by kind");
    for (std::string_view kind : EVENT_KINDS) {
        // Looked up with find, as the counts are const; a kind that has not happened yet is shown
        // as 0, so its series exists before the first event.
        const auto found = counts.by_kind.find(std::string(kind));
        out.Sample("vrx4620_events_total", found == counts.by_kind.end() ? 0 : static_cast<double>(found->second),
                   Label("kind", kind));
    }
    out.Family("vrx4620_alarms_total", "counter", "System alarms by alarm bit");
    for (std::size_t bit = 0; bit < ALARM_COUNT; ++bit) {
        out.Sample("vrx4620_alarms_total", static_cast<double>(counts.by_alarm[bit]), Label("alarm", ALARM_KEYS[bit]));
    }
    out.Family("vrx4620_profile_drifts_total", "counter",
               "Settings the board held otherwise than the profile, by whether the service set them back");
    for (std::size_t corrected = 0; corrected < counts.drifts.size(); ++corrected) {
        out.Sample("vrx4620_profile_drifts_total", static_cast<double>(counts.drifts[corrected]),
                   Label("corrected", corrected ? "true" : "false"));
    }
    // Left out until an ignition event has been counted.
    if (counts.ignition_changed) {
        out.Family("vrx4620_ignition_last_change_timestamp_seconds", "gauge",
                   "When the ignition last went on or off, or was first read off (Unix time)");
        out.Sample("vrx4620_ignition_last_change_timestamp_seconds", UnixSeconds(*counts.ignition_changed));
    }
}

void LinkValues(Exposition& out, const FleetLinkStatus& link) {
    out.Family("vrx4620_mqtt_connected", "gauge", "1 while the MQTT broker is connected");
    out.Sample("vrx4620_mqtt_connected", link.connected ? 1 : 0);
    out.Family("vrx4620_outbox_messages", "gauge", "Event messages waiting in the outbox for the broker");
    out.Sample("vrx4620_outbox_messages", static_cast<double>(link.waiting));
    out.Family("vrx4620_outbox_oldest_age_seconds", "gauge", "Age of the oldest message waiting in the outbox");
    // With no oldest message to report, the age is 0.
    out.Sample("vrx4620_outbox_oldest_age_seconds", link.oldest_age_seconds.value_or(0));
    out.Family("vrx4620_outbox_lost_total", "counter", "Event messages dropped from a full outbox");
    out.Sample("vrx4620_outbox_lost_total", static_cast<double>(link.lost));
    out.Family("vrx4620_mqtt_sent_total", "counter", "Event messages the broker acknowledged");
    out.Sample("vrx4620_mqtt_sent_total", static_cast<double>(link.sent));
}

}  // namespace

void EventCounters::Count(const RecordEntry& entry) {
    std::lock_guard lock(m_mutex);
    // An entry counts under its kind whatever else it carries; the drift and alarm counts below
    // come on top of that.
    ++m_counts.by_kind[entry.detail.name];
    if (entry.detail.name == "ignition_on" || entry.detail.name == "ignition_off") m_counts.ignition_changed = entry.when;
    if (entry.detail.drift) ++m_counts.drifts[entry.detail.drift->corrected ? 1 : 0];
    if (entry.detail.name != "alarm") return;
    // One alarm entry can raise several bits: code 5 adds one to bits 0 and 2, yet only one to the
    // kind "alarm". Bits from ALARM_COUNT up are ignored.
    for (std::size_t bit = 0; bit < ALARM_COUNT; ++bit) {
        if (entry.detail.alarm_code & (1u << bit)) ++m_counts.by_alarm[bit];
    }
}

EventCounters::Counts EventCounters::Snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}

std::string RenderMetrics(const MetricsSources& sources) {
    Exposition out;
    BoardValues(out, sources.reader.Latest());
    BrokerValues(out, sources.state.Snapshot());
    EventValues(out, sources.events.Snapshot());
    // An empty function would throw when called, so without MQTT the link's families are absent
    // altogether.
    if (sources.link) LinkValues(out, sources.link());
    return std::move(out).Text();
}

std::optional<std::pair<std::string, int>> SplitListenAddress(const std::string& listen) {
    // The last colon divides host from port, because an IPv6 host has colons of its own:
    // "[::1]:9620" splits into "[::1]" and "9620", and the brackets are then removed.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = listen.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = listen.substr(colon + 1);
    // Only digits, because stoi would also take a sign or leading blanks; at most five, so that
    // the number stays below 100000 and stoi cannot overflow. The range check then refuses 0 and
    // 65536.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const int number = std::stoi(port);
    if (number < 1 || number > 65535) return std::nullopt;
    return std::make_pair(host, number);
}

struct MetricsServer::Http {
    httplib::Server server;
};

// The sources hold references, so the service state, the reader and the event counters must
// outlive this server.
MetricsServer::MetricsServer(MetricsSources sources) : m_sources(std::move(sources)), m_http(std::make_unique<Http>()) {}

MetricsServer::~MetricsServer() { Stop(); }

bool MetricsServer::Start(const std::string& listen, std::string& error) {
    const auto address = SplitListenAddress(listen);
    if (!address) {
        error = "\"" + listen + "\" is no HOST:PORT";
        return false;
    }
    // Runs on the HTTP library's worker threads, possibly several at once, so everything
    // RenderMetrics calls must bear concurrent use.
    m_http->server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(RenderMetrics(m_sources), "text/plain; version=0.0.4; charset=utf-8");
    });
    // Bound here and not on the serving thread, so that a port already in use is reported to the
    // caller through `error`.
    if (!m_http->server.bind_to_port(address->first, address->second)) {
        error = "cannot listen on " + listen;
        return false;
    }
    const auto serve = [this] {
        m_http->server.listen_after_bind();
        // Set once listening has returned, for whatever reason; without it the wait below would
        // never end if the listen failed before the server was seen running.
        m_listen_ended = true;
    };
    if (std::string why; !m_thread.Start(serve, why)) {
        error = "cannot serve " + listen + ": " + why;
        return false;
    }
    // The server's stop() does nothing until it runs: a stop right after the
    // start would leave the thread listening for ever, and the service with it.
    while (!m_http->server.is_running() && !m_listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// The server's listen ends only by its own stop, never by the thread's.
void MetricsServer::Stop() {
    // The destructor comes here as well, also for a server that was never started or whose Start
    // failed before its thread ran.
    if (!m_thread.Running()) return;
    m_http->server.stop();
    m_thread.Stop();
}

}  // namespace vrxd
