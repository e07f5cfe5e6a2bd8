#include "service_sockets.h"

#include <gtest/gtest.h>

#include <string>

namespace vrxctl {
namespace {

TEST(ServiceSocketsTest, TheControlSocketLiesBesideTheBoardSocket) {
    const struct {
        std::string board_socket;
        std::string control_socket;
    } cases[] = {
        {"/run/vrx4620/board.sock", "/run/vrx4620/control.sock"},
        {"/tmp/a b/vrx.sock", "/tmp/a b/control.sock"},
        {"/board.sock", "/control.sock"},
        {"board.sock", "./control.sock"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(ControlSocketFor(each.board_socket), each.control_socket) << each.board_socket;
    }
}

}  // namespace
}  // namespace vrxctl
