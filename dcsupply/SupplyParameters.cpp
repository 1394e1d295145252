/*
 * Reads the supply's output and voltage from a parameter set through the shared conversions, and
 * limits the outputs a trace may name.
 */
#include "dcsupply/SupplyParameters.h"

#include "calculator/ParameterSet.h"
#include "calculator/ValueConversion.h"

namespace RuDad::PowerAddedEfficiency {

std::optional<std::int32_t> ReadOutputNumber(ParameterSet& parameters)
{
    return ToInteger(parameters.Lookup("dc1port"));
}

std::optional<double> ReadSupplyVoltage(ParameterSet& parameters)
{
    return ToDouble(parameters.Lookup("u0"));
}

bool IsSelectableOutput(std::int32_t output)
{
    return output >= 1 && output <= 3;
}

}  // namespace RuDad::PowerAddedEfficiency
