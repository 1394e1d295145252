#include "calculator/ParameterSet.h"
#include "calculator/PowerAddedEfficiencyCalculator.h"
#include "calculator/TaskCatalogue.h"
#include "calculator/ValueConversion.h"

#include <map>

namespace RuDad::PowerAddedEfficiency {

namespace {

// The inputs keyed by the first letter of their requirement text; the first
// record of a letter wins and an absent letter reads as 0 + 0i.
std::map<std::string, Complex> BuildInputTable(const TraceData* const* traceData, std::uint32_t count)
{
    std::map<std::string, Complex> table;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TraceData& record = *traceData[i];
        const std::string key = record.name[0] == '\0' ? std::string() : std::string(1, record.name[0]);
        table.emplace(key, Complex(record.value[0], record.value[1]));
    }
    return table;
}

}  // namespace

ResultCode PowerAddedEfficiencyCalculator::CalculateTrace(const std::string& taskType,
                                                          const std::string& parameterText,
                                                          std::uint32_t traceDataCount,
                                                          const TraceData* const* traceData, Complex& result) const
{
    const TaskEntry* entry = FindTaskType(taskType);
    if (!entry) {
        result = Complex();
        return ResultCode::InvalidTaskType;
    }
    if (entry->type != TaskType::Pae) {
        result = Complex();
        return ResultCode::PaeCalculationFailed;
    }
    constexpr std::uint32_t kInputCount = 3;
    if (traceDataCount != kInputCount) {
        result = Complex();
        return ResultCode::InvalidNumberOfTraceData;
    }
    std::map<std::string, Complex> inputs = BuildInputTable(traceData, kInputCount);
    ParameterSet parameters = ParameterSet::Parse(parameterText);
    const std::optional<double> receiverImpedance = ToDouble(parameters.Lookup("recimp"));
    const std::optional<double> sourceImpedance = ToDouble(parameters.Lookup("srcimp"));
    const Complex b = inputs["b"];
    const Complex a = inputs["a"];
    if (parameters.IsKeyMissing()) {
        return ResultCode::InvalidAdditionalInputText;
    }
    if (!receiverImpedance || !sourceImpedance) {
        result = Complex();
        return ResultCode::InvalidAdditionalInputText;
    }
    const Complex dcPower = inputs["c"];
    result = CanCalculatePae(*receiverImpedance, *sourceImpedance, dcPower)
                 ? Complex(PowerAddedEfficiency(a, b, dcPower, *receiverImpedance, *sourceImpedance), 0.0)
                 : Complex();
    return ResultCode::Ok;
}

}  // namespace RuDad::PowerAddedEfficiency
