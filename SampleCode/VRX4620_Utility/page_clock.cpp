#include "page_clock.h"

#include <atomic>

namespace {

std::atomic<LocalClock> local_clock{&QDateTime::currentDateTime};

}  // namespace

QDateTime LocalNow() { return local_clock.load()(); }

void SetLocalClock(LocalClock clock) { local_clock.store(clock); }
