#include "resource_module.h"

#include "resource.h"

namespace {

struct StringResource {
    int id;
    const char* text;
};

constexpr StringResource STRINGS[] = {
    {IDS_ABOUTBOX, "&About VRX4620_Utility..."},
};

}  // namespace

const char* LoadResourceString(int id) {
    for (const auto& entry : STRINGS)
        if (entry.id == id) return entry.text;
    return "";
}
