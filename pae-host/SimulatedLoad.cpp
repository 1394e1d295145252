/*
 * Sets the simulated supply's load current over a loopback TCP connection. Each command is sent as
 * one line, and the call returns only after one reply line arrives.
 */
#include "pae-host/SimulatedLoad.h"

#include <cstdio>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

// The same limit bounds connecting, sending and each receive.
constexpr int kTimeoutMs = 3000;

}  // namespace

SimulatedLoad::SimulatedLoad(std::uint16_t port)
{
    std::string peer;
    if (Platform::ConnectTcp("127.0.0.1", port, kTimeoutMs, socket, peer) != Platform::SocketStatus::Ok) {
        throw std::runtime_error("cannot reach the simulated supply at port " + std::to_string(port));
    }
}

SimulatedLoad::~SimulatedLoad()
{
    Platform::CloseSocket(socket);
}

std::string LoadCurrentCommand(std::uint32_t output, double amps)
{
    // The trailing *OPC? makes the simulator answer once the setting is done, and Exchange waits
    // for that line. For example, output 2 at 0.5 A gives "SIMulate:LOAD:CURRent 2,0.5;*OPC?".
    char command[80];
    // 17 significant digits: the simulator reads back exactly this current.
    std::snprintf(command, sizeof command, "SIMulate:LOAD:CURRent %u,%.17g;*OPC?", static_cast<unsigned>(output),
                  amps);
    return command;
}

void SimulatedLoad::DrawCurrent(std::uint32_t output, double amps)
{
    Exchange(LoadCurrentCommand(output, amps));
}

void SimulatedLoad::Exchange(const std::string& message)
{
    const std::string line = message + "\n";
    std::size_t sent = 0;
    if (Platform::SendAll(socket, reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), kTimeoutMs,
                          sent) != Platform::SocketStatus::Ok) {
        throw std::runtime_error("the simulated supply took no load setting");
    }
    // Bytes after an earlier reply's newline stay in `received`, so the search checks them before
    // reading more.
    std::size_t end = received.find('\n');
    while (end == std::string::npos) {
        std::uint8_t buffer[256];
        std::size_t count = 0;
        if (Platform::ReceiveSome(socket, buffer, sizeof buffer, kTimeoutMs, count) != Platform::SocketStatus::Ok) {
            throw std::runtime_error("the simulated supply did not confirm a load setting");
        }
        received.append(reinterpret_cast<const char*>(buffer), count);
        end = received.find('\n');
    }
    // Only the answering line is dropped; its content is not checked.
    received.erase(0, end + 1);
}

}  // namespace RuDad::PaeHost
