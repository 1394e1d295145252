/*
 * Answers the host's interrupt callback for supply traces. It refuses "pae" and an empty address,
 * then stores the address. Stage 2 with kind 1 sets the supply up, and stage 3 with kind 2
 * measures it. Any other stage and kind pair goes straight to the missing-key check at the end.
 */
#include "calculator/ParameterSet.h"
#include "calculator/PowerAddedEfficiencyCalculator.h"
#include "calculator/TaskCatalogue.h"
#include "dcsupply/SupplyParameters.h"

namespace RuDad::PowerAddedEfficiency {

namespace {

constexpr std::uint32_t kSetUpStage = 2;
constexpr std::uint32_t kSetUpKind = 1;
constexpr std::uint32_t kMeasurementStage = 3;
constexpr std::uint32_t kMeasurementKind = 2;

}  // namespace

ResultCode PowerAddedEfficiencyCalculator::InterruptCallback(std::string_view parameterText,
                                                             std::string_view taskType,
                                                             std::string_view deviceAddress, std::uint32_t stage,
                                                             std::uint32_t kind, Complex& value)
{
    // Reset first, so that every return, an error included, hands back zero.
    value = Complex();
    const TaskEntry* entry = FindTaskType(taskType);
    // An unknown type gets past this check; it is refused below only for set-up or measurement.
    if (entry && entry->type == TaskType::Pae) {
        return ResultCode::InvalidTaskType;
    }
    ParameterSet parameters = ParameterSet::Parse(parameterText);
    if (deviceAddress.empty()) {
        return ResultCode::InvalidDeviceAddress;
    }
    dcSupply.address = deviceAddress;

    const bool setUp = stage == kSetUpStage && kind == kSetUpKind;
    const bool measurement = stage == kMeasurementStage && kind == kMeasurementKind;
    if (setUp || measurement) {
        if (!entry) {
            return ResultCode::InvalidTaskType;
        }
        const std::optional<std::int32_t> output = ReadOutputNumber(parameters);
        // Only outputs 1 to 3 get through; a missing "dc1port" reads as 0 and is refused here.
        if (!output || !IsSelectableOutput(*output)) {
            return ResultCode::InvalidAdditionalInputText;
        }
        const auto outputNumber = static_cast<std::uint32_t>(*output);
        if (measurement) {
            double reading = 0.0;
            // Every type except voltage reads current, which a power trace needs for the product
            // below.
            const bool measured = entry->type == TaskType::Voltage
                                      ? dcSupply.MeasureVoltage(outputNumber, reading)
                                      : dcSupply.MeasureCurrent(outputNumber, reading);
            if (!measured) {
                return ResultCode::ExternalDeviceConnectionLost;
            }
            // The power is the voltage set by this plug-in times the measured current.
            const double power = dcSupply.GetSetVoltage(outputNumber) * reading;
            // With 12.5 V set and 0.4 A read, a power trace gets 5.0 and a current trace gets 0.4.
            value = Complex(entry->type == TaskType::Power ? power : reading, 0.0);
            return ResultCode::Ok;
        }
        // A voltage that does not convert is refused before anything reaches the supply.
        if (!ReadSupplyVoltage(parameters)) {
            return ResultCode::InvalidAdditionalInputText;
        }
        if (!dcSupply.Configure(parameters)) {
            return ResultCode::ExternalDeviceConnectionLost;
        }
    }
    // A measurement has already returned, so this check decides only set-up and the other stages;
    // only the keys looked up during this call can set the flag.
    return parameters.IsKeyMissing() ? ResultCode::InvalidAdditionalInputText : ResultCode::Ok;
}

}  // namespace RuDad::PowerAddedEfficiency
