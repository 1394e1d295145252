/*
 * Turns the supply's error queue and event status register into sentences for two moments: before
 * a sweep, when anything found is cleared with *CLS and reported, and after a failed set-up, when
 * the findings, a voltage outside the output's range or the absence of any error explain the
 * failure. Both go through Findings, which reads the queue first and then the register. Reading
 * the register clears it, so each call reports what has gathered since the last read.
 */
#include "pae-host/SupplyStatus.h"

#include "pae-host/WavesFile.h"

#include <vector>

namespace RuDad::PaeHost {

namespace {

// Pairs one bit of the event status register with the words that name its class of error.
struct EventBit {
    unsigned mask;
    const char* what;
};

// The error bits of the IEEE 488.2 event status register.
const EventBit kErrorBits[] = {
    {0x20, "a command error (-100 to -199)"},
    {0x10, "an execution error (-200 to -299, such as a value out of range)"},
    {0x08, "a device-specific error (-300 to -399, or the supply's own)"},
    {0x04, "a query error (-400 to -499)"},
};

// Joins the entries with "; " and puts nothing before the first, so an empty list gives an empty
// text.
std::string Joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries) {
        text += (text.empty() ? "" : "; ") + entry;
    }
    return text;
}

// The queue's entries and the error bits of the event status, in words
// ("2 errors queued<since>: ..."); empty when both are clear.
std::string Findings(SupplySession& session, const std::string& since)
{
    const std::vector<std::string> errors = session.QueuedErrors();
    const unsigned status = session.EventStatus();
    std::string text;
    if (!errors.empty()) {
        // Exactly kMaxQueuedErrors entries means QueuedErrors stopped at its limit and more may
        // wait, hence " or more": 32 entries read "32 errors or more queued".
        text = std::to_string(errors.size()) + (errors.size() == 1 ? " error" : " errors") +
               (errors.size() == SupplySession::kMaxQueuedErrors ? " or more" : "") + " queued" + since + ": " +
               Joined(errors);
    }
    std::vector<std::string> bits;
    for (const EventBit& bit : kErrorBits) {
        if (status & bit.mask) {
            bits.push_back(bit.what);
        }
    }
    if (!bits.empty()) {
        // The register is printed as a decimal number, so command and execution errors together
        // (0x20 plus 0x10) show as "event status 48".
        text += (text.empty() ? "" : "; ") + std::string("event status ") + std::to_string(status) + since + ": " +
                Joined(bits);
    }
    return text;
}

}  // namespace

std::string ClearLeftoverErrors(SupplySession& session)
{
    // Findings has already read and so cleared the register; *CLS is sent only when something was
    // found, so a clean supply receives only queries.
    const std::string findings = Findings(session, " from before");
    if (findings.empty()) {
        return findings;
    }
    session.ClearStatus();
    return "the supply had " + findings + "; cleared with *CLS";
}

std::string ExplainSetUpFailure(SupplySession& session, std::uint32_t output, double volts,
                                std::uint32_t plugInTimeoutMs)
{
    std::string findings;
    try {
        // A SupplyError here means the supply gave no answer at all, and that is reported in place
        // of any findings.
        findings = Findings(session, "");
    } catch (const SupplyError& error) {
        return "the supply does not answer: " + std::string(error.what());
    }
    if (findings.empty()) {
        return "the supply reports no error: a step of the set-up was not answered within the plug-in's time-out of " +
               Seconds(plugInTimeoutMs) + " (a slow supply, or a voltage still settling)";
    }
    std::string text = "the supply refused it (" + findings + ")";
    // The range is asked for only after a refusal and adds nothing when the supply does not give
    // one; a voltage equal to either bound counts as inside.
    const std::optional<SupplySession::VoltageRange> range = session.Range(output);
    if (range && (volts < range->lowest || volts > range->highest)) {
        text += "; u0 = " + FormatNumber(volts) + " V is outside the range of its output " + std::to_string(output) +
                ", " + FormatNumber(range->lowest) + " to " + FormatNumber(range->highest) + " V";
    }
    try {
        session.ClearStatus();
    } catch (const SupplyError&) {
        // The refusal is named; a supply that stops answering now shows at the switch-off.
    }
    return text;
}

}  // namespace RuDad::PaeHost
