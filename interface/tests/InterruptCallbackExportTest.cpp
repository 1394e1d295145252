#include "interface/tests/HostSide.h"

#include <optional>

namespace RuDad::PaeHost {
namespace {

// A loopback port nothing listens on: an exchange fails at once and stays on this machine.
constexpr const char* kSupply = "TCPIP0::127.0.0.1::1::SOCKET";
constexpr uint32_t kPointCount = 5;
constexpr double kUnwrittenValue = -7.0;
constexpr uint32_t kUnwrittenPoint = 0xA5A5A5A5u;

struct StoreCase {
    const char* label;
    const char* taskType;
    const char* parameterText;
    const char* deviceAddress;
    uint32_t pointIndex;
    uint32_t stage;
    uint32_t kind;
    RuDadResultCode code;
    std::optional<uint32_t> storedPoint;  // where 0 + 0i is stored, if anywhere
    uint32_t lastPoint;
};

void PrintTo(const StoreCase& c, std::ostream* out)
{
    *out << c.label;
}

class InterruptCallbackExportTest : public testing::TestWithParam<StoreCase> {};

// No supply is attached, so every stored value is 0 + 0i; what matters is where
// it goes and what else the export writes.
TEST_P(InterruptCallbackExportTest, StoresThePointValue)
{
    const StoreCase& c = GetParam();
    const TraceDefinition trace = MakeTraceDefinition("Pae", c.parameterText, 1, c.taskType);
    // One pair more than the host announces, to catch a store past the end.
    std::vector<double> values(2 * (kPointCount + 1), kUnwrittenValue);
    uint32_t lastPoint = kUnwrittenPoint;
    EXPECT_EQ(Module().InterruptCallback(&trace, c.deviceAddress, c.pointIndex, kPointCount, c.stage, c.kind,
                                         values.data(), &lastPoint),
              c.code);
    for (uint32_t point = 1; point <= kPointCount + 1; ++point) {
        const double expected = c.storedPoint == point ? 0.0 : kUnwrittenValue;
        EXPECT_EQ(values[2 * (point - 1)], expected) << "real part at point " << point;
        EXPECT_EQ(values[2 * (point - 1) + 1], expected) << "imaginary part at point " << point;
    }
    EXPECT_EQ(lastPoint, c.lastPoint);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptCallbackExportTest,
    testing::Values(
        StoreCase{"failed measurement", "current", "dc1port=1", kSupply, 3, 3, 2, 6, 3, 3},
        StoreCase{"last point", "Voltage", "dc1port=3", kSupply, 5, 3, 2, 6, 5, 5},
        StoreCase{"point 0", "current", "dc1port=1", kSupply, 0, 3, 2, 6, std::nullopt, kUnwrittenPoint},
        StoreCase{"beyond the count", "power", "dc1port=1", kSupply, 6, 3, 2, 6, std::nullopt, kUnwrittenPoint},
        StoreCase{"pae", "pae", "dc1port=1", kSupply, 2, 3, 2, 1, 2, 2},
        StoreCase{"empty address", "current", "dc1port=1", "", 2, 3, 2, 5, 2, 2},
        StoreCase{"output 4", "power", "dc1port=4", kSupply, 4, 3, 2, 2, 4, 4},
        StoreCase{"measurement kind at stage 0", "power", "", kSupply, 4, 0, 2, 0, 4, 4},
        StoreCase{"set-up at point 1", "power", "dc1port=2;u0=12.5", kSupply, 1, 2, 1, 6, std::nullopt, 0},
        StoreCase{"set-up without voltage", "power", "dc1port=2", kSupply, 1, 2, 1, 6, std::nullopt, 0},
        StoreCase{"set-up at point 2", "power", "dc1port=2;u0=12.5", kSupply, 2, 2, 1, 6, std::nullopt,
                  kUnwrittenPoint},
        StoreCase{"unconvertible voltage", "current", "dc1port=1;u0=volts", kSupply, 1, 2, 1, 2, std::nullopt, 0},
        StoreCase{"unknown task at set-up", "volts", "dc1port=1", kSupply, 1, 2, 1, 1, std::nullopt, 0}));

}  // namespace
}  // namespace RuDad::PaeHost
