// pae-host's own VISA session to the DC supply, through the library the plug-in
// uses: it asks for the identity and the queued errors before a sweep, sets the
// simulator's load to the model amplifier's current, and switches the output
// off afterwards. After a time-out the session is cleared and closed, and the
// next exchange opens a fresh one, so that a late answer is never read as the
// answer to a later question.
#pragma once

#include "pae-host/VisaLibrary.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace RuDad::PaeHost {

// A supply that cannot be reached or does not answer; the message says what to do.
class SupplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A time-out in words ("3 s").
std::string Seconds(std::uint32_t milliseconds);

class SupplySession {
public:
    // Opens the resource within the time-out. Throws SupplyError saying why
    // not: a text that is not a resource, a class the library does not serve,
    // a refused connection, no answer.
    SupplySession(const VisaLibrary& visa, const std::string& resource, std::uint32_t timeoutMs = kTimeoutMs);
    ~SupplySession();
    SupplySession(const SupplySession&) = delete;
    SupplySession& operator=(const SupplySession&) = delete;

    // Sends one line and reads the line that answers it. Throws SupplyError.
    std::string Query(const std::string& message);

    // The supply's answer to *IDN?, asked once at the opening.
    const std::string& Identity() const { return identity; }
    // True when the identity is that of the project's simulated supply.
    bool IsSimulator() const;

    // The entries of the error queue ("SYST:ERR?" until it answers 0), at
    // most kMaxQueuedErrors; throws SupplyError.
    std::vector<std::string> QueuedErrors();
    // The event status register, read and so cleared ("*ESR?"); throws SupplyError.
    unsigned EventStatus();
    // Clears the error queue and the event status ("*CLS"); throws SupplyError.
    void ClearStatus();

    // The simulator's load on `output` draws `amps`; throws SupplyError.
    void DrawCurrent(std::uint32_t output, double amps);
    // The lowest and highest voltage `output` takes, as "VOLT? MIN" and
    // "VOLT? MAX" answer; nothing when the supply does not say.
    struct VoltageRange {
        double lowest;
        double highest;
    };
    std::optional<VoltageRange> Range(std::uint32_t output);
    // Selects `output`, confirms the selection ("INST:NSEL?"), switches it off
    // and confirms that ("OUTP?"). Throws SupplyError, without switching
    // anything, when the supply does not confirm the selection.
    void SwitchOff(std::uint32_t output);

    std::uint32_t TimeoutMs() const { return timeoutMs; }

    static constexpr std::uint32_t kTimeoutMs = 3000;
    static constexpr std::size_t kMaxQueuedErrors = 32;

private:
    void OpenSession();
    [[noreturn]] void Fail(const std::string& what, ViStatus status);

    const VisaLibrary& visa;
    std::string resource;
    ViSession manager = 0;
    ViSession session = 0;  // 0 after a time-out, until the next exchange
    std::uint32_t timeoutMs;
    std::string identity;
};

}  // namespace RuDad::PaeHost
