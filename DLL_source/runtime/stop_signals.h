// The signals that ask a program to stop, SIGINT and SIGTERM and any it adds,
// as a descriptor its main loop polls. Made while the program has one
// thread: the signals are blocked in it, and every thread started later
// inherits the block, so none of them is ended by one and only the loop that
// polls the descriptor sees them.
//
// A shell starts a background job with SIGINT ignored, and an ignored signal
// never reaches the descriptor: SIGINT and SIGTERM are taken back. An added
// signal the program was started with ignored stays ignored, as nohup wants of
// SIGHUP.
#pragma once

#include <initializer_list>

namespace vrx::runtime {

class StopSignals {
public:
    explicit StopSignals(std::initializer_list<int> also = {});
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool Valid() const { return m_fd >= 0; }
    // The errno of the failure when not valid.
    int Error() const { return m_error; }
    int Fd() const { return m_fd; }
    // Reads the signals that came; true when one did.
    bool Take() const;

private:
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace vrx::runtime
