// The twelve functions the host calls. Each one obtains the calculator, turns
// the host's texts into owned strings, runs the calculator's operations and
// copies their answers into the host's records and buffers.
//
// No exception leaves an export. One that escapes an operation (allocation
// failure, in practice) is answered with 4, "PAE calculation failed.", by the
// catalogue, requirement and calculation exports, and with 6, "External device
// connection was lost.", by the interrupt callback, whose failures the host
// already handles as a lost supply. Outputs are written all the same, with
// zeros or empty text where the operation produced nothing.
#define PAE_BUILDING_MODULE
#include "Pae.h"

#include "calculator/PowerAddedEfficiencyCalculator.h"
#include "interface/ExceptionBarrier.h"
#include "interface/HostBuffers.h"

using namespace RuDad::PowerAddedEfficiency;

namespace {

constexpr ResultCode kOperationFailed = ResultCode::PaeCalculationFailed;
constexpr ResultCode kInterruptFailed = ResultCode::ExternalDeviceConnectionLost;

PowerAddedEfficiencyCalculator& Calculator()
{
    return PowerAddedEfficiencyCalculator::GetInstance();
}

RuDadResultCode ToHost(ResultCode code)
{
    return static_cast<RuDadResultCode>(code);
}

RuDadResultCode ObtainCalculator()
{
    return ToHost(Guarded(kOperationFailed, [] {
        Calculator();
        return ResultCode::Ok;
    }));
}

}  // namespace

extern "C" {

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadOnLoadDll(void)
{
    return ObtainCalculator();
}

// The calculator lives until the module itself is unloaded.
RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadOnUnloadDll(void)
{
    return ObtainCalculator();
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetVersion(VersionRecord* pluginVersion, VersionRecord* secondVersion)
{
    VersionRecord first{};
    VersionRecord second{};
    const ResultCode code = Guarded(kOperationFailed, [&] {
        const ResultCode firstCode = Calculator().GetVersion(first);
        return Merge(firstCode, Calculator().GetSecondVersion(second));
    });
    *pluginVersion = first;
    *secondVersion = second;
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetNumberOfTaskTypes(uint32_t* count)
{
    uint32_t number = 0;
    const ResultCode code = Guarded(kOperationFailed, [&] { return Calculator().GetNumberOfTaskTypes(number); });
    *count = number;
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetTaskTypes(uint32_t count, char** names, char** defaultParameterText)
{
    std::vector<std::string> list;
    std::string defaultText;
    const ResultCode code = Guarded(kOperationFailed, [&] {
        const ResultCode namesCode = Calculator().GetTaskTypes(list);
        return Merge(namesCode, Calculator().GetDefaultParameterText(defaultText));
    });
    CopyTextList(list, count, names);
    CopyText(defaultText, *defaultParameterText);
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetUnit(const TraceDefinition* trace, uint32_t* unit)
{
    uint32_t value = 0;
    const ResultCode code =
        Guarded(kOperationFailed, [&] { return Calculator().GetUnit(OwnedText(trace->taskType), value); });
    *unit = value;
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetNumberOfHumanNames(const TraceDefinition* trace, uint32_t* count)
{
    uint32_t number = 0;
    const ResultCode code = Guarded(
        kOperationFailed, [&] { return Calculator().GetNumberOfHumanNames(OwnedText(trace->taskType), number); });
    *count = number;
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetTraceRequirements(const TraceDefinition* trace,
                                                                  uint32_t* requirementFlag, uint32_t count,
                                                                  char** requirements)
{
    uint32_t flag = 0;
    std::vector<std::string> list;
    const ResultCode code = Guarded(kOperationFailed, [&] {
        const std::string taskType = OwnedText(trace->taskType);
        const ResultCode flagCode = Calculator().GetRequirementFlag(taskType, flag);
        return Merge(flagCode,
                     Calculator().GetTraceRequirements(OwnedText(trace->pluginName), taskType, trace->port,
                                                       OwnedText(trace->parameterText), list));
    });
    *requirementFlag = flag;
    CopyTextList(list, count, requirements);
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetInterruptRequests(const TraceDefinition* trace, uint32_t* request1,
                                                                  uint32_t* request2, uint32_t* request3,
                                                                  uint32_t* request4)
{
    uint32_t* const slots[] = {request1, request2, request3, request4};
    uint32_t requests[4] = {};
    const ResultCode code = Guarded(kOperationFailed, [&] {
        const std::string taskType = OwnedText(trace->taskType);
        ResultCode merged = ResultCode::Ok;
        for (uint32_t slot = 1; slot <= 4; ++slot) {
            merged = Merge(merged, Calculator().GetInterruptRequests(taskType, slot, requests[slot - 1]));
        }
        return merged;
    });
    for (int i = 0; i < 4; ++i) {
        *slots[i] = requests[i];
    }
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadInterruptCallback(const TraceDefinition* trace,
                                                               const char* deviceAddress, uint32_t pointIndex,
                                                               uint32_t pointCount, uint32_t stage, uint32_t kind,
                                                               double* values, uint32_t* lastPoint)
{
    Complex value;
    const ResultCode code = Guarded(kInterruptFailed, [&] {
        // Read in place: the operation copies what it keeps.
        return Calculator().InterruptCallback(trace->parameterText, trace->taskType, HostText(deviceAddress),
                                              stage, kind, value);
    });
    // A failed measurement still stores its 0 + 0i, so the host's array stays in step with the sweep.
    if (pointIndex != 0 && pointIndex <= pointCount && kind == 2) {
        values[2 * (pointIndex - 1)] = value.real();
        values[2 * (pointIndex - 1) + 1] = value.imag();
        *lastPoint = pointIndex;
    } else if (pointIndex == 1 && kind == 1) {
        *lastPoint = 0;
    }
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadCalculateTrace(const TraceDefinition* trace, void*, void*,
                                                            uint32_t traceDataCount, TraceData** traceData,
                                                            double* result)
{
    Complex value;
    const ResultCode code = Guarded(kOperationFailed, [&] {
        // Read in place: the calculation copies the texts as it lowers them.
        return Calculator().CalculateTrace(trace->taskType, trace->parameterText, traceDataCount, traceData, value);
    });
    result[0] = value.real();
    result[1] = value.imag();
    return ToHost(code);
}

RUDAD_EXPORT RuDadResultCode RUDAD_CALL RuDadGetErrorInfo(uint32_t code, char** errorText)
{
    const char* message = "";
    const ResultCode result = Guarded(kOperationFailed, [&] {
        message = Calculator().GetErrorInfo(code);
        return ResultCode::Ok;
    });
    CopyText(message, *errorText);
    return ToHost(result);
}

}  // extern "C"
