// The simulated supply's VXI-11 core channel and port mapper: random bytes, in
// random pieces, on one connection of each, with the clock moved at random so
// that waiting reads time out. Calls of every procedure, well formed or not,
// must be answered or end the connection, never crash it.
#include "Instrument.h"
#include "Portmapper.h"
#include "SimulatorClock.h"
#include "TimerQueue.h"
#include "Vxi11Server.h"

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
    Vxi11Device device(instrument, timers);
    Portmapper portmapper;
    const ClientLink link{[](std::string_view) {}, [] {}};
    const auto core = device.connect(link, "fuzz");
    const auto mapper = portmapper.connect(link);

    while (data.remaining_bytes() > 0) {
        const bool toMapper = data.ConsumeBool();
        const std::string piece = data.ConsumeRandomLengthString(512);
        (toMapper ? mapper : core)->receive(piece);
        now += std::chrono::milliseconds(data.ConsumeIntegralInRange<int>(0, 5000));
        timers.runDue();
    }
    RunRemainingTimers(timers, now);
    return 0;
}
