#include "platform/board_route.h"

#include "platform/service_socket.h"
#include "platform/transport.h"

// Asked of the library's own choice, so that the two never disagree.
bool BoardThroughService() { return vrx::platform::IsSocket(vrx::platform::TransportPath()); }
