// The supply's reply to a measurement, through the interrupt export, the DC
// supply's reading of the number and the I/O layer, to the VISA double that
// answers with the fuzzer's bytes. A reply either gives the number it begins
// with, or the point gets 6 and 0 + 0i.
#include "FakeVisaInput.h"
#include "FuzzHost.h"

#include <cmath>
#include <cstdlib>
#include <regex>

using namespace RuDad::PaeFuzz;

namespace {

struct Task {
    const char* name;
    const char* query;
};
constexpr Task kTasks[] = {{"current", "MEAS:CURR?"}, {"voltage", "MEAS:VOLT?"}, {"power", "MEAS:CURR?"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const Task& task = data.PickValueInArray(kTasks);
    std::string reply = data.ConsumeRemainingBytesAsString();
    reply.resize(std::strlen(reply.c_str()));  // a reply ends at its first NUL

    FakeVisaInput fake;
    fake.OnWrite(task.query, reply);
    auto trace = std::make_unique<TraceDefinition>();
    std::strcpy(trace->parameterText, "dc1port=1;u0=0");
    std::strcpy(trace->taskType, task.name);
    auto values = std::make_unique<double[]>(2);
    uint32_t lastPoint = 0;
    const RuDadResultCode code =
        RuDadInterruptCallback(trace.get(), "TCPIP0::127.0.0.1::5025::SOCKET", 1, 1, 3, 2, values.get(), &lastPoint);

    Require(code == 0 || code == 6, "measurement: 0 or 6");
    Require(lastPoint == 1, "measurement: the point stored");
    Require(values[1] == 0.0, "measurement: no imaginary part");
    if (code != 0) {
        Require(values[0] == 0.0, "measurement: 0 + 0i on failure");
        return 0;
    }
    Require(std::isfinite(values[0]), "measurement: a finite value");
    // The read ends after the first line feed; the number is the decimal one that
    // line begins with (strtod alone would also read hexadecimal, "inf" and "nan").
    static const std::regex kLeadingDecimal(
        R"(^[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?))");
    const std::size_t lineFeed = reply.find('\n');
    const std::string firstLine = lineFeed == std::string::npos ? reply : reply.substr(0, lineFeed + 1);
    std::smatch number;
    Require(std::regex_search(firstLine, number, kLeadingDecimal), "measurement: a reply that begins with a number");
    const double expected = std::strtod(number.str(1).c_str(), nullptr);
    Require(std::string(task.name) == "power" ? values[0] == 0.0 : values[0] == expected,
            "measurement: the number the reply begins with");
    return 0;
}
