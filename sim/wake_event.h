// Wakes the simulator's IO thread out of its poll(): a non-blocking eventfd.
#pragma once

namespace vrxsim {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Signal();
    void Drain();

private:
    int m_fd;
};

}  // namespace vrxsim
