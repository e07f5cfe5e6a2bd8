#include "text_encoding.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace vrx::platform {

bool WidenText(const char* narrow, wchar_t* wide, std::size_t capacity) {
    const int room = static_cast<int>(std::min<std::size_t>(capacity, INT_MAX));
    // A length of -1 converts the terminating zero too.
    return ::MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, room) > 0;
}

}  // namespace vrx::platform
