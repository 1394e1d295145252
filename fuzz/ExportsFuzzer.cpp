// The exports that read the parameter text and the task type, with random
// records, ports and counts (within the buffers given). The plug-in must
// answer with a result code, write only into the buffers it was given and
// leave every text terminated.
#include "FuzzHost.h"


using namespace RuDad::PaeFuzz;

namespace {

// Upper bound on the host text buffers offered to the requirements export. A count of 0 is
// included.
constexpr uint32_t kMaxBuffers = 6;

void TraceRequirements(FuzzedDataProvider& data, const TraceDefinition& trace)
{
    const uint32_t count = data.ConsumeIntegralInRange<uint32_t>(0, kMaxBuffers);
    TextBuffers requirements(count);
    // Preset to all ones so that a flag the export leaves unwritten fails the 0-or-1 check.
    uint32_t flag = 0xFFFFFFFFu;
    const RuDadResultCode code = RuDadGetTraceRequirements(&trace, &flag, count, requirements.Pointers());
    Require(IsResultCode(code), "requirements: a result code");
    Require(flag <= 1, "requirements: a flag of 0 or 1");
    Require(requirements.AllTerminated(), "requirements: terminated texts");
}

void InterruptRequests(const TraceDefinition& trace)
{
    // Zeroed beforehand, and only the result code is checked.
    uint32_t requests[4] = {};
    const RuDadResultCode code =
        RuDadGetInterruptRequests(&trace, &requests[0], &requests[1], &requests[2], &requests[3]);
    Require(IsResultCode(code), "interrupt requests: a result code");
}

void CalculateTrace(FuzzedDataProvider& data, const TraceDefinition& trace)
{
    const uint32_t count = data.ConsumeIntegralInRange<uint32_t>(0, 5);
    std::vector<std::unique_ptr<TraceData>> records;
    std::vector<TraceData*> pointers;
    for (uint32_t i = 0; i < count; ++i) {
        // Each record is its own heap block, so AddressSanitizer reports any read past one.
        auto record = std::make_unique<TraceData>();
        FillText(data, record->name, sizeof record->name);
        record->value[0] = data.ConsumeFloatingPoint<double>();
        record->value[1] = data.ConsumeFloatingPoint<double>();
        pointers.push_back(record.get());
        records.push_back(std::move(record));
    }
    // Exactly two doubles on the heap, preset to -1.0, so a failure that leaves them unchanged
    // breaks the check at 593.
    auto result = std::make_unique<double[]>(2);
    result[0] = result[1] = -1.0;
    const RuDadResultCode code =
        RuDadCalculateTrace(&trace, nullptr, nullptr, count, count ? pointers.data() : nullptr, result.get());
    Require(IsResultCode(code), "calculation: a result code");
    Require(code == 0 || (result[0] == 0.0 && result[1] == 0.0), "calculation: 0 + 0i on failure");
}

// With no VISA library in reach every exchange fails at once, so only the
// parameter checks and the store into the host's array are exercised.
void InterruptCallback(FuzzedDataProvider& data, const TraceDefinition& trace)
{
    static const char* const kAddresses[] = {"", "TCPIP0::127.0.0.1::5025::SOCKET", "ASRL1::INSTR"};
    const uint32_t pointCount = data.ConsumeIntegralInRange<uint32_t>(0, 8);
    // The index can be 0 or up to two past pointCount, so out-of-range points are exercised. The
    // store is checked only for an index from 1 to pointCount with kind 2.
    const uint32_t pointIndex = data.ConsumeIntegralInRange<uint32_t>(0, pointCount + 2);
    const uint32_t stage = data.ConsumeIntegralInRange<uint32_t>(0, 4);
    const uint32_t kind = data.ConsumeIntegralInRange<uint32_t>(0, 3);
    // Sized to exactly 2 × pointCount doubles, and empty when pointCount is 0.
    std::vector<double> values(2 * pointCount, -1.0);
    uint32_t lastPoint = 0xFFFFFFFFu;
    const RuDadResultCode code = RuDadInterruptCallback(&trace, data.PickValueInArray(kAddresses), pointIndex,
                                                        pointCount, stage, kind, values.data(), &lastPoint);
    Require(IsResultCode(code), "interrupt: a result code");
    if (pointIndex >= 1 && pointIndex <= pointCount && kind == 2) {
        Require(lastPoint == pointIndex, "interrupt: the point stored");
        // values[2 * pointIndex - 1] equals values[2 * (pointIndex - 1) + 1], the imaginary part
        // of the point.
        Require(code == 0 || (values[2 * (pointIndex - 1)] == 0.0 && values[2 * pointIndex - 1] == 0.0),
                "interrupt: 0 + 0i stored on failure");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    // One trace feeds all four exports in a fixed order, each taking its own bytes in turn, so an
    // input replays the same calls.
    const std::unique_ptr<TraceDefinition> trace = MakeTrace(data);
    TraceRequirements(data, *trace);
    InterruptRequests(*trace);
    CalculateTrace(data, *trace);
    InterruptCallback(data, *trace);
    return 0;
}
