#include "broker.h"

namespace vrxd {

struct Broker::Loop {};

Broker::Broker(BrokerOptions options, ServiceState& state) : m_options(std::move(options)), m_state(state) {}
Broker::~Broker() = default;

bool Broker::Listen() { return true; }
int Broker::Run() { return 0; }

}  // namespace vrxd
