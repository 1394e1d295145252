// The simulated DC supply run as a child process on a free loopback port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

// What a sweep without --supply does in this build, and the --supply option,
// in the words of the sweep's help.
extern const char* const kWithoutSupplyHelp;
extern const char* const kSupplyOptionHelp;

class SimulatorProcess {
public:
    // Starts `program --port 0 options...` and waits for the line that names its
    // port. Its standard error goes to logPath when one is given. The child does
    // not receive the terminal's Ctrl-C: its owner stops it. Throws
    // std::runtime_error when it does not start.
    SimulatorProcess(const std::string& program, const std::vector<std::string>& options,
                     const std::string& logPath = std::string());
    // Stops the simulator and waits for it to end.
    ~SimulatorProcess();

    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    std::uint16_t Port() const { return port; }
    // The process, for a test that stalls it.
    long long Process() const { return process; }
    // The VISA resource text that reaches it.
    std::string Resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }

private:
    void Stop();

    long long process = -1;
    int output = -1;  // kept open, so that the simulator never writes into a closed pipe
    std::uint16_t port = 0;
};

}  // namespace RuDad::PaeHost
