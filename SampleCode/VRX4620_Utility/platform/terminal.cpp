#include "terminal.h"

#include <unistd.h>

void ClearTerminal() {
    if (!::isatty(STDOUT_FILENO)) return;
    // Home, erase the screen, then the scroll-back.
    static constexpr char CLEAR[] = "\033[H\033[2J\033[3J";
    const ssize_t written = ::write(STDOUT_FILENO, CLEAR, sizeof CLEAR - 1);
    (void)written;  // a terminal that will not be cleared is left as it is
}
