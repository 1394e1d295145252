// The external DC supply that feeds the amplifier: its resource text, the
// voltage last set on each output, and the set-up and measurements.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace RuDad::PowerAddedEfficiency {

class ParameterSet;

class CDcSupply {
public:
    // Reads "u0" and "dc1port", sets the supply up and remembers the voltage of
    // that output when the set-up succeeded.
    bool Configure(ParameterSet& parameters);
    bool MeasureCurrent(std::uint32_t output, double& value);
    bool MeasureVoltage(std::uint32_t output, double& value);
    // The voltage last set on outputs 1 to 4, 0.0 for any other output.
    double GetSetVoltage(std::uint32_t output) const;

    // VISA resource text of the supply as last handed in by the host.
    std::string address;
    std::array<double, 4> setVoltages{};

private:
    // Selects the output and queries one reading of it; fails at once without an address.
    bool Measure(std::uint32_t output, const char* measurement, double& value);
    bool SetUp(const std::string& resource, const double& voltage, std::uint32_t output);
    bool QueryValue(const std::string& resource, const std::string& query, double& value);
};

}  // namespace RuDad::PowerAddedEfficiency
