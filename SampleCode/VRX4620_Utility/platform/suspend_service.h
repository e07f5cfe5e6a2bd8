// Suspending the computer: logind's Suspend over the system D-Bus. Tests put
// a fake in its place, so that they never suspend the machine.
#pragma once

class SuspendService {
public:
    virtual ~SuspendService() = default;
    // True when the system accepted the request.
    virtual bool Suspend() = 0;
};

class LogindSuspendService : public SuspendService {
public:
    // Asks logind to suspend without prompting anyone; no system bus, no
    // logind or an error reply is a failure.
    bool Suspend() override;
};
