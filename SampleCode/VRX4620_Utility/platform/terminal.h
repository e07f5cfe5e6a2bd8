#pragma once

// Clears the terminal the utility was started from, when its standard output
// is one; otherwise does nothing. No shell command is run.
void ClearTerminal();
