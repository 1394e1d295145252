// The simulated supply's HiSLIP server: the two connections of one session get
// well-formed messages of any type, control code, parameter and payload, or raw
// bytes, in random pieces, with the clock moved at random so that lock waits
// end. Every message must be answered, dropped with Error or end the session
// with FatalError, never crash it.
#include "Hislip.h"
#include "HislipServer.h"
#include "Instrument.h"
#include "SimulatorClock.h"
#include "TimerQueue.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

using namespace dcsim;
namespace Hislip = RuDad::Hislip;

namespace {

struct Connection {
    bool closed = false;
    std::shared_ptr<StreamSession> session;
};

void Deliver(Connection& connection, const Hislip::Bytes& bytes)
{
    if (!connection.closed) {
        connection.session->receive({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    TimePoint now{};
    TimerQueue timers([&now] { return now; });
    Instrument instrument(InstrumentConfig{}, timers);
    HislipServer server(instrument, timers);
    Connection channels[2];
    for (Connection& channel : channels) {
        channel.session = server.connect({[](std::string_view) {}, [&channel] { channel.closed = true; }}, "fuzz");
    }
    if (data.ConsumeBool()) {
        Deliver(channels[0], Hislip::Build(Hislip::MessageType::Initialize, 0,
                                           Hislip::InitializeParameter(Hislip::kVersion10, {'F', 'Z'}), "hislip0"));
        Deliver(channels[1], Hislip::Build(Hislip::MessageType::AsyncInitialize, 0, 1));
    }
    while (data.remaining_bytes() > 0) {
        Connection& channel = channels[data.ConsumeIntegralInRange(0, 1)];
        if (data.ConsumeBool()) {
            const auto type = static_cast<Hislip::MessageType>(data.ConsumeIntegral<std::uint8_t>());
            const auto control = data.ConsumeIntegral<std::uint8_t>();
            const auto parameter = data.ConsumeIntegral<std::uint32_t>();
            Deliver(channel, Hislip::Build(type, control, parameter, data.ConsumeRandomLengthString(256)));
        } else {
            const std::string raw = data.ConsumeRandomLengthString(256);
            Deliver(channel, Hislip::Bytes(raw.begin(), raw.end()));
        }
        now += std::chrono::milliseconds(data.ConsumeIntegralInRange<int>(0, 5000));
        timers.runDue();
    }
    RunRemainingTimers(timers, now);
    return 0;
}
