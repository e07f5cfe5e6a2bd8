// The wide form of a narrow string: from the current locale's multibyte
// encoding to UTF-32 on Linux, from the ANSI code page to UTF-16 on Windows.
#pragma once

#include <cstddef>

namespace vrx::platform {

// Converts `narrow` with its terminating zero into `wide`, which holds
// `capacity` wide characters. False when it does not convert or fit.
bool WidenText(const char* narrow, wchar_t* wide, std::size_t capacity);

}  // namespace vrx::platform
