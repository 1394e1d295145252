// The simulated DC supply as a child process on a free local port.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace RuDad::PowerAddedEfficiency::Testing {

class SimulatedSupply {
public:
    // Starts the program named by DCSUPPLY_SIM with "--port 0" and the options,
    // and waits for the line that names its port.
    explicit SimulatedSupply(const std::vector<std::string>& options = {});
    // Stops it with SIGTERM.
    ~SimulatedSupply();

    SimulatedSupply(const SimulatedSupply&) = delete;
    SimulatedSupply& operator=(const SimulatedSupply&) = delete;

    std::string Resource() const;

private:
    pid_t pid = -1;
    int output = -1;  // kept open, so that the simulator never writes into a closed pipe
    int port = 0;
};

}  // namespace RuDad::PowerAddedEfficiency::Testing
