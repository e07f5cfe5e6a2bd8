#include "text_encoding.h"

#include <cwchar>

namespace vrx::platform {

bool WidenText(const char* narrow, wchar_t* wide, std::size_t capacity) {
    std::mbstate_t state{};
    const char* source = narrow;
    const std::size_t converted = std::mbsrtowcs(wide, &source, capacity, &state);
    // A null source means the terminating zero was converted too.
    return converted != static_cast<std::size_t>(-1) && source == nullptr;
}

}  // namespace vrx::platform
