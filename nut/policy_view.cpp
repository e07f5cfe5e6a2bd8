#include "policy_view.h"

#include <variant>

#include "service_client.h"

namespace vrxnut {

std::optional<std::chrono::system_clock::time_point> PolicyView::PowerOffDeadline() const {
    std::optional<std::chrono::system_clock::time_point> earliest;
    for (const PendingAction& action : pending) {
        if (action.action == "poweroff" && (!earliest || action.deadline < *earliest)) earliest = action.deadline;
    }
    return earliest;
}

std::optional<PolicyView> PolicyFromStatus(const vrxctl::Json& status) {
    const auto policy = status.find("policy");
    if (policy == status.end() || !policy->is_object()) return std::nullopt;
    PolicyView view;
    if (const auto pending = policy->find("pending"); pending != policy->end() && pending->is_array()) {
        for (const vrxctl::Json& entry : *pending) {
            const auto deadline = entry.find("deadline_epoch_microseconds");
            if (!entry.is_object() || deadline == entry.end() || !deadline->is_number_integer()) continue;
            view.pending.push_back({entry.value("source", std::string()), entry.value("action", std::string()),
                                    std::chrono::system_clock::time_point(
                                        std::chrono::microseconds(deadline->get<long long>()))});
        }
    }
    if (const auto holders = policy->find("keep_awake"); holders != policy->end() && holders->is_array()) {
        view.keep_awake = holders->size();
    }
    return view;
}

std::optional<PolicyView> AskPolicy(const std::string& control_socket) {
    std::variant<vrxctl::Json, vrxctl::ServiceFailure> answer = vrxctl::AskService(control_socket, "status");
    if (const vrxctl::Json* status = std::get_if<vrxctl::Json>(&answer)) return PolicyFromStatus(*status);
    return std::nullopt;
}

}  // namespace vrxnut
