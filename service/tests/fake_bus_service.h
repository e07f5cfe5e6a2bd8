// What the stand-ins for the system's bus services (fake_logind,
// fake_polkit) share: their well-known name served on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names, lines to the test on standard output, and
// the end of the bus as the end of the test.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace vrxdtest {

// One line for the test to wait for, at once.
void Say(const std::string& line);

// The system bus with `vtable` served at `path` as `interface` and `name`
// taken; null, with why on standard error under `program`'s name, when not.
sd_bus* ServeOnSystemBus(const char* program, const char* name, const char* path, const char* interface,
                         const sd_bus_vtable* vtable, void* state);

// Handles every message that waits; false once the bus has gone away.
bool ProcessMessages(sd_bus* bus);

}  // namespace vrxdtest
