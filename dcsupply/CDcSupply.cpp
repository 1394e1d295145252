/*
 * Drives the external DC supply over VISA. Configure reads the output and voltage and runs SetUp,
 * which selects the output, reads its present voltage, sends the setting commands and waits if the
 * voltage changed. A measurement sends one query that selects the output and asks for current or
 * voltage, then reads the leading number of the reply. Connections are created on first use and
 * kept per resource text, so SetUp and its queries share one connection.
 */
#include "dcsupply/CDcSupply.h"

#include "dcsupply/ScpiNumbers.h"
#include "dcsupply/SupplyParameters.h"
#include "platform/Platform.h"
#include "visaio/CVisaIO.h"

namespace RuDad::PowerAddedEfficiency {

namespace {

constexpr std::uint32_t kReportFailures = 0;
// Within the session's own 3000 ms time-out, so "*OPC?" is read once.
constexpr std::uint32_t kCompletionWaitMs = 3000;
// Slept after SetUp only when the new voltage differs from the one read back before it.
constexpr std::uint32_t kSettlingMs = 500;

constexpr const char* kSelectOutput = "INST:NSEL ";
constexpr const char* kVoltageQuery = "VOLT?";
constexpr const char* kSetVoltage = "VOLT ";
// These two always name 1, whatever output was selected.
constexpr const char* kActivateOutput = "OUTP:SEL 1";
constexpr const char* kOutputOn = "OUTP 1";
constexpr const char* kWaitForOperations = "*WAI";
constexpr const char* kMeasureOutput = "INST OUT";
constexpr const char* kMeasureCurrent = ";MEAS:CURR?";
constexpr const char* kMeasureVoltage = ";MEAS:VOLT?";

// A comparison with a NaN on either side is no change.
bool SettingChanged(double previous, double requested)
{
    return previous < requested || previous > requested;
}

}  // namespace

bool CDcSupply::Configure(ParameterSet& parameters)
{
    const std::optional<double> voltage = ReadSupplyVoltage(parameters);
    const std::optional<std::int32_t> output = ReadOutputNumber(parameters);
    // An empty address fails before any exchange, as does an output or voltage that does not
    // convert.
    if (!voltage || !output || address.empty()) {
        return false;
    }
    // A negative output becomes a large unsigned number here, so the range check below keeps it
    // out of setVoltages.
    const auto outputNumber = static_cast<std::uint32_t>(*output);
    const bool done = SetUp(address, *voltage, outputNumber);
    if (done && outputNumber >= 1 && outputNumber <= setVoltages.size()) {
        setVoltages[outputNumber - 1] = *voltage;
    }
    return done;
}

bool CDcSupply::MeasureCurrent(std::uint32_t output, double& value)
{
    return Measure(output, kMeasureCurrent, value);
}

bool CDcSupply::MeasureVoltage(std::uint32_t output, double& value)
{
    return Measure(output, kMeasureVoltage, value);
}

bool CDcSupply::Measure(std::uint32_t output, const char* measurement, double& value)
{
    if (address.empty()) {
        return false;
    }
    // For output 2 and a current reading this builds "INST OUT2;MEAS:CURR?", which selects and
    // measures in one exchange.
    queryText.assign(kMeasureOutput).append(std::to_string(output)).append(measurement);
    return QueryValue(address, queryText, value);
}

double CDcSupply::GetSetVoltage(std::uint32_t output) const
{
    return output >= 1 && output <= setVoltages.size() ? setVoltages[output - 1] : 0.0;
}

CVisaParams& CDcSupply::GetConnection(const std::string& resource)
{
    auto found = connections.find(resource);
    if (found == connections.end()) {
        found = connections.emplace(resource, std::make_unique<CVisaParams>(resource)).first;
    }
    return *found->second;
}

bool CDcSupply::SetUp(const std::string& resource, const double& voltage, std::uint32_t output)
{
    CVisaParams& connection = GetConnection(resource);
    const std::string voltageText = FormatVoltage(voltage);
    const std::string outputText = std::to_string(output);
    if (!SendCommand(connection, kSelectOutput + outputText)) {
        return false;
    }
    // The value read here comes after the output is selected, so it is that output's old setting
    // that is compared with the request.
    double previous = 0.0;
    if (!QueryValue(resource, kVoltageQuery, previous)) {
        return false;
    }
    // Sent in this order, so the voltage is set before the output is switched on and "*WAI" holds
    // later commands until these complete; 12.5 is sent as "VOLT 12.500000".
    for (const std::string& command : {kSetVoltage + voltageText, std::string(kActivateOutput),
                                       std::string(kOutputOn), std::string(kWaitForOperations)}) {
        if (!SendCommand(connection, command)) {
            return false;
        }
    }
    // Reading 12.0 V before a request of 12.5 V sleeps 500 ms; an equal reading returns at once.
    if (SettingChanged(previous, voltage)) {
        Platform::SleepMilliseconds(kSettlingMs);
    }
    return true;
}

bool CDcSupply::QueryValue(const std::string& resource, std::string_view query, double& value)
{
    // A query that reads nothing leaves no earlier reply behind to be taken for its own.
    replyText.clear();
    // Any non-zero status is a failure, and value is left as it was.
    if (CVisaIO::GetInstance().SendAndQuery(&GetConnection(resource), query, replyText, kReportFailures) != 0) {
        return false;
    }
    const std::optional<double> number = ReadLeadingNumber(replyText);
    if (!number) {
        return false;
    }
    value = *number;
    return true;
}

bool CDcSupply::SendCommand(CVisaParams& connection, const std::string& command)
{
    return CVisaIO::GetInstance().DeviceOutput(&connection, command, kReportFailures, kCompletionWaitMs) == 0;
}

}  // namespace RuDad::PowerAddedEfficiency
