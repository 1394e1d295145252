// The simulated supply's parser and command set: random bytes, arriving in
// random pieces, for a client session of a fresh instrument whose clock moves
// only when told. Every message must be parsed and run to its end, whatever it
// holds, including the simulator's own fault and load commands.
#include "ClientSession.h"
#include "Instrument.h"
#include "ScpiParser.h"
#include "SimulatorClock.h"
#include "TimerQueue.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>

using namespace dcsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    TimePoint now{};
    TimerQueue timers([&now] { return now; });
    Instrument instrument(InstrumentConfig{}, timers);
    std::size_t written = 0;
    const auto session = ClientSession::create(
        instrument, timers, ClientLink{[&written](std::string_view reply) { written += reply.size(); }, [] {}},
        "fuzz");

    while (data.remaining_bytes() > 0) {
        const std::string piece = data.ConsumeRandomLengthString(512);
        for (const ProgramUnit& unit : parseProgramMessage(piece)) {
            instrument.findCommand(unit.header);
        }
        session->receive(piece);
        now += std::chrono::milliseconds(data.ConsumeIntegralInRange<int>(0, 5000));
        timers.runDue();
    }
    RunRemainingTimers(timers, now);
    return 0;
}
