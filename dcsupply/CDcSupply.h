// The external DC supply that feeds the amplifier: its connections, its
// resource text, the voltage last set on each output, and the SCPI set-up and
// measurements.
#pragma once

#include "visaio/CVisaParams.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace RuDad::PowerAddedEfficiency {

class ParameterSet;

class CDcSupply {
public:
    // Reads "u0" and "dc1port", sets the supply up and remembers the voltage of
    // that output when the set-up succeeded.
    bool Configure(ParameterSet& parameters);
    // Select the output and read it; false at once, with nothing sent, without an address.
    bool MeasureCurrent(std::uint32_t output, double& value);
    bool MeasureVoltage(std::uint32_t output, double& value);
    // The voltage last set on outputs 1 to 4, 0.0 for any other output.
    double GetSetVoltage(std::uint32_t output) const;

    // The connection of a resource text, made on first use; its session opens at
    // the first exchange and stays open while this object lives.
    CVisaParams& GetConnection(const std::string& resource);
    // Selects the output, reads its present setting, sets the voltage, switches
    // the output on and lets a changed voltage settle. Stops at the first failure.
    bool SetUp(const std::string& resource, const double& voltage, std::uint32_t output);
    // One query; `value` is written only when the reply begins with a number.
    bool QueryValue(const std::string& resource, std::string_view query, double& value);

    // One connection per resource text, compared byte for byte.
    std::map<std::string, std::unique_ptr<CVisaParams>> connections;
    // VISA resource text of the supply as last handed in by the host.
    std::string address;
    std::array<double, 4> setVoltages{};

private:
    bool Measure(std::uint32_t output, const char* measurement, double& value);
    // A setting command with its completion wait and status check.
    bool SendCommand(CVisaParams& connection, const std::string& command);

    // The measurement query and the reply of the last query, kept so that a
    // measurement allocates nothing once the first has made room for them.
    std::string queryText;
    std::string replyText;
};

}  // namespace RuDad::PowerAddedEfficiency
