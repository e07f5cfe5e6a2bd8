// The board's end of the serial line: the master of a pseudo-terminal whose
// slave the host opens as its serial port. One slave descriptor stays open
// for the endpoint's life, so the master never sees a hang-up while the host
// closes and reopens the port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vrxsim {

class PtyEndpoint {
public:
    PtyEndpoint() = default;
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    // Opens a pseudo-terminal with a raw slave and a non-blocking master.
    // False with `error` describing the failed step.
    bool Open(std::string& error);
    void Close();

    // A host may leave the slave echoing what it receives; the board would
    // then read its own answers back as requests, without end. Called before
    // the board writes.
    void SuppressEcho();

    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slave_path; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slave_path;
};

// One read or write on a non-blocking descriptor: the byte count, 0 when it
// would block (or, reading, at end of input), -1 on an error.
long ReadSome(int fd, std::uint8_t* bytes, std::size_t count);
long WriteSome(int fd, const std::uint8_t* bytes, std::size_t count);

}  // namespace vrxsim
