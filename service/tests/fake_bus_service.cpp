#include "fake_bus_service.h"

#include <cstdio>
#include <cstring>

namespace vrxdtest {

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

sd_bus* ServeOnSystemBus(const char* program, const char* name, const char* path, const char* interface,
                         const sd_bus_vtable* vtable, void* state) {
    sd_bus* bus = nullptr;
    if (const int opened = sd_bus_open_system(&bus); opened < 0) {
        std::fprintf(stderr, "%s: no bus: %s\n", program, std::strerror(-opened));
        return nullptr;
    }
    if (sd_bus_add_object_vtable(bus, nullptr, path, interface, vtable, state) < 0 ||
        sd_bus_request_name(bus, name, 0) < 0) {
        std::fprintf(stderr, "%s: cannot serve %s\n", program, name);
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

bool ProcessMessages(sd_bus* bus) {
    int processed = 0;
    while ((processed = sd_bus_process(bus, nullptr)) > 0) {
    }
    return processed >= 0;
}

}  // namespace vrxdtest
