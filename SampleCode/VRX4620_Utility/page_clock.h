// The computer's local time, as the pages read it: the event log's time
// stamps and the time of day the MCU's clock is set to. Tests put a fixed
// clock in its place.
#pragma once

#include <QDateTime>

using LocalClock = QDateTime (*)();

QDateTime LocalNow();
// Any thread may read the clock; set it before events can arrive.
void SetLocalClock(LocalClock clock);
