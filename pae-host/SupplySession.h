// pae-host's own VISA session to the DC supply, through the library the plug-in
// uses: it asks for the identity before a sweep, sets the simulator's load to
// the model amplifier's current, and switches the output off afterwards.
#pragma once

#include "pae-host/VisaLibrary.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace RuDad::PaeHost {

// A supply that cannot be reached or does not answer; the message says what to do.
class SupplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SupplySession {
public:
    // Opens the resource within the time-out. Throws SupplyError saying why
    // not: a text that is not a resource, a class the library does not serve,
    // a refused connection, no answer.
    SupplySession(const VisaLibrary& visa, const std::string& resource);
    ~SupplySession();
    SupplySession(const SupplySession&) = delete;
    SupplySession& operator=(const SupplySession&) = delete;

    // Sends one line and reads the line that answers it. Throws SupplyError.
    std::string Query(const std::string& message);

    // The supply's answer to *IDN?, asked once at the opening.
    const std::string& Identity() const { return identity; }
    // True when the identity is that of the project's simulated supply.
    bool IsSimulator() const;

    // The simulator's load on `output` draws `amps`; throws SupplyError.
    void DrawCurrent(std::uint32_t output, double amps);
    // The lowest and highest voltage `output` takes, as "VOLT? MIN" and
    // "VOLT? MAX" answer; nothing when the supply does not say.
    struct VoltageRange {
        double lowest;
        double highest;
    };
    std::optional<VoltageRange> Range(std::uint32_t output);
    // Switches `output` off and confirms it; throws SupplyError.
    void SwitchOff(std::uint32_t output);

    static constexpr std::uint32_t kTimeoutMs = 3000;

private:
    [[noreturn]] void Fail(const std::string& what, ViStatus status) const;

    const VisaLibrary& visa;
    std::string resource;
    ViSession manager = 0;
    ViSession session = 0;
    std::string identity;
};

}  // namespace RuDad::PaeHost
