/*
 * Computes the power-added efficiency of one trace point. The task type is looked up and must be
 * the pae type, the three input records are indexed by the first letter of their names, and recimp
 * and srcimp are read from the parameter text. Each failure returns its own result code. When
 * CanCalculatePae rejects the values, the call still returns Ok with a result of 0 + 0i.
 */
#include "calculator/LowerCase.h"
#include "calculator/ParameterSet.h"
#include "calculator/PowerAddedEfficiencyCalculator.h"
#include "calculator/TaskCatalogue.h"
#include "calculator/ValueConversion.h"

#include <array>
#include <span>

namespace RuDad::PowerAddedEfficiency {

namespace {

// The calculation accepts exactly this many records. Any other count is rejected before traceData
// is read.
constexpr std::uint32_t kInputCount = 3;

// The inputs keyed by the first letter of their requirement text (NUL for an
// empty text, the empty key); the first record of a letter wins and an absent
// letter reads as 0 + 0i.
class InputTable {
public:
    explicit InputTable(const TraceData* const* traceData)
    {
        for (const TraceData* record : std::span(traceData, kInputCount)) {
            // Duplicate first letters keep the first record: given a1d1 and then a2d1, only a1d1's
            // value is used.
            if (Find(record->name[0]) == end) {
                inputs[end++] = Input{record->name[0], Complex(record->value[0], record->value[1])};
            }
        }
    }

    Complex Read(char key) const
    {
        const std::size_t found = Find(key);
        // A letter that no record has reads as zero rather than failing.
        return found == end ? Complex() : inputs[found].value;
    }

private:
    struct Input {
        char key;
        Complex value;
    };

    std::size_t Find(char key) const
    {
        std::size_t i = 0;
        while (i < end && inputs[i].key != key) {
            ++i;
        }
        return i;
    }

    std::array<Input, kInputCount> inputs{};
    std::size_t end = 0;
};

}  // namespace

ResultCode PowerAddedEfficiencyCalculator::CalculateTrace(std::string_view taskType, std::string_view parameterText,
                                                          std::uint32_t traceDataCount,
                                                          const TraceData* const* traceData, Complex& result) const
{
    // One LowerCase instance is shared by the task lookup and the parameter parse.
    const LowerCase lowerCase;
    const TaskEntry* entry = FindTaskType(taskType, lowerCase);
    if (!entry) {
        result = Complex();
        return ResultCode::InvalidTaskType;
    }
    if (entry->type != TaskType::Pae) {
        result = Complex();
        return ResultCode::PaeCalculationFailed;
    }
    // This is checked before InputTable, which reads exactly kInputCount pointers from traceData.
    if (traceDataCount != kInputCount) {
        result = Complex();
        return ResultCode::InvalidNumberOfTraceData;
    }
    const InputTable inputs(traceData);
    ParameterSet parameters = ParameterSet::Parse(parameterText, lowerCase);
    const std::optional<double> receiverImpedance = ToDouble(parameters.Lookup("recimp"));
    const std::optional<double> sourceImpedance = ToDouble(parameters.Lookup("srcimp"));
    const Complex b = inputs.Read('b');
    const Complex a = inputs.Read('a');
    if (parameters.IsKeyMissing()) {
        return ResultCode::InvalidAdditionalInputText;
    }
    if (!receiverImpedance || !sourceImpedance) {
        result = Complex();
        return ResultCode::InvalidAdditionalInputText;
    }
    // Only the magnitude of the DC input is used: 0.05 + 0i gives 0.05, and 0.03 + 0.04i also
    // gives 0.05.
    const double dcMagnitude = Magnitude(inputs.Read('c'));
    // If CanCalculatePae rejects the impedances or the DC magnitude, the result is 0 + 0i while
    // the code stays Ok.
    result = CanCalculatePae(*receiverImpedance, *sourceImpedance, dcMagnitude)
                 ? Complex(PowerAddedEfficiency(a, b, dcMagnitude, *receiverImpedance, *sourceImpedance), 0.0)
                 : Complex();
    return ResultCode::Ok;
}

}  // namespace RuDad::PowerAddedEfficiency
