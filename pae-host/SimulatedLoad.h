// The load on the simulated supply's outputs, set over a connection of its own
// with the simulator's own commands; the plug-in's connection is left alone.
#pragma once

#include "platform/Socket.h"

#include <cstdint>
#include <string>

namespace RuDad::PaeHost {

// The simulator's command that has the load of `output` draw `amps`, answered once taken.
std::string LoadCurrentCommand(std::uint32_t output, double amps);

class SimulatedLoad {
public:
    // Connects to the simulator at 127.0.0.1:port. Throws std::runtime_error.
    explicit SimulatedLoad(std::uint16_t port);
    ~SimulatedLoad();
    SimulatedLoad(const SimulatedLoad&) = delete;
    SimulatedLoad& operator=(const SimulatedLoad&) = delete;

    // The load of `output` draws `amps` from the next reading on; returns once
    // the simulator has taken the setting. Throws std::runtime_error.
    void DrawCurrent(std::uint32_t output, double amps);

private:
    // Sends one line and waits for the line that answers it.
    void Exchange(const std::string& message);

    Platform::SocketHandle socket = Platform::kInvalidSocket;
    std::string received;
};

}  // namespace RuDad::PaeHost
