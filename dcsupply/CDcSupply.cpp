#include "dcsupply/CDcSupply.h"

#include "dcsupply/SupplyParameters.h"

namespace RuDad::PowerAddedEfficiency {

bool CDcSupply::Configure(ParameterSet& parameters)
{
    const std::optional<double> voltage = ReadSupplyVoltage(parameters);
    const std::optional<std::int32_t> output = ReadOutputNumber(parameters);
    if (!voltage || !output || address.empty()) {
        return false;
    }
    const auto outputNumber = static_cast<std::uint32_t>(*output);
    const bool done = SetUp(address, *voltage, outputNumber);
    if (done && outputNumber >= 1 && outputNumber <= setVoltages.size()) {
        setVoltages[outputNumber - 1] = *voltage;
    }
    return done;
}

bool CDcSupply::MeasureCurrent(std::uint32_t output, double& value)
{
    return Measure(output, ";MEAS:CURR?", value);
}

bool CDcSupply::MeasureVoltage(std::uint32_t output, double& value)
{
    return Measure(output, ";MEAS:VOLT?", value);
}

bool CDcSupply::Measure(std::uint32_t output, const char* measurement, double& value)
{
    if (address.empty()) {
        return false;
    }
    return QueryValue(address, "INST OUT" + std::to_string(output) + measurement, value);
}

double CDcSupply::GetSetVoltage(std::uint32_t output) const
{
    return output >= 1 && output <= setVoltages.size() ? setVoltages[output - 1] : 0.0;
}

// No instrument connection exists in this build: every exchange with the
// supply fails, which the interrupt callback reports as a lost connection.
bool CDcSupply::SetUp(const std::string&, const double&, std::uint32_t)
{
    return false;
}

bool CDcSupply::QueryValue(const std::string&, const std::string&, double&)
{
    return false;
}

}  // namespace RuDad::PowerAddedEfficiency
