/*
 * Parameterized cases call InterruptCallback against a local port where nothing answers. Each
 * expected code therefore shows which check decided the case, and a lost connection marks a case
 * that reached the supply. Direct CDcSupply checks cover a fresh object, the connection map, a
 * failed set-up and the range of remembered voltages.
 */
#include "calculator/ParameterSet.h"
#include "calculator/PowerAddedEfficiencyCalculator.h"

#include <gtest/gtest.h>

namespace RuDad::PowerAddedEfficiency {
namespace {

// Nothing listens at this local port, so every exchange fails at once.
constexpr const char* kSupply = "TCPIP0::127.0.0.1::1::SOCKET";

// One case per row; the fields follow the row's order, not the argument order of
// InterruptCallback, which takes the parameter text first.
struct CallbackCase {
    const char* label;
    const char* taskType;
    const char* parameterText;
    const char* deviceAddress;
    std::uint32_t stage;
    std::uint32_t kind;
    ResultCode code;
};

// Lets googletest print the label instead of raw bytes when it names a case or reports a failure.
void PrintTo(const CallbackCase& c, std::ostream* out)
{
    *out << c.label;
}

class InterruptCallbackTest : public testing::TestWithParam<CallbackCase> {};

// No instrument answers: whatever would reach the supply fails as a lost
// connection, so every other code here is decided before any exchange.
TEST_P(InterruptCallbackTest, ChecksBeforeTheSupply)
{
    const CallbackCase& c = GetParam();
    PowerAddedEfficiencyCalculator calculator;
    // The non-zero starting value shows that the callback resets it on every path.
    Complex value(-7.0, -7.0);
    EXPECT_EQ(calculator.InterruptCallback(c.parameterText, c.taskType, c.deviceAddress, c.stage, c.kind, value),
              c.code)
        << c.label;
    EXPECT_EQ(value, Complex()) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptCallbackTest,
    testing::Values(
        CallbackCase{"pae set-up", "pae", "dc1port=1;u0=1", kSupply, 2, 1, ResultCode::InvalidTaskType},
        CallbackCase{"pae without address", "PAE", "", "", 3, 2, ResultCode::InvalidTaskType},
        CallbackCase{"empty address set-up", "power", "dc1port=1;u0=1", "", 2, 1, ResultCode::InvalidDeviceAddress},
        CallbackCase{"empty address other", "power", "dc1port=1", "", 0, 0, ResultCode::InvalidDeviceAddress},
        CallbackCase{"unknown empty address", "volts", "", "", 2, 1, ResultCode::InvalidDeviceAddress},
        CallbackCase{"unknown set-up", "volts", "dc1port=1", kSupply, 2, 1, ResultCode::InvalidTaskType},
        CallbackCase{"unknown measurement", " power", "dc1port=1", kSupply, 3, 2, ResultCode::InvalidTaskType},
        CallbackCase{"unknown other", "volts", "", kSupply, 0, 0, ResultCode::Ok},
        CallbackCase{"output 4", "power", "dc1port=4;u0=1", kSupply, 2, 1, ResultCode::InvalidAdditionalInputText},
        CallbackCase{"output 0", "voltage", "dc1port=0", kSupply, 3, 2, ResultCode::InvalidAdditionalInputText},
        CallbackCase{"output -1", "current", "dc1port=-1", kSupply, 3, 2, ResultCode::InvalidAdditionalInputText},
        CallbackCase{"output missing", "power", "u0=1", kSupply, 2, 1, ResultCode::InvalidAdditionalInputText},
        CallbackCase{"output text", "power", "dc1port=one;u0=1", kSupply, 2, 1,
                     ResultCode::InvalidAdditionalInputText},
        CallbackCase{"output beyond 32 bits", "current", "dc1port=4294967297", kSupply, 3, 2,
                     ResultCode::InvalidAdditionalInputText},
        CallbackCase{"voltage text", "power", "dc1port=1;u0=volts", kSupply, 2, 1,
                     ResultCode::InvalidAdditionalInputText},
        CallbackCase{"set-up", "power", "dc1port=2;u0=12.5", kSupply, 2, 1, ResultCode::ExternalDeviceConnectionLost},
        CallbackCase{"set-up without voltage", "voltage", "dc1port=1", kSupply, 2, 1,
                     ResultCode::ExternalDeviceConnectionLost},
        CallbackCase{"output 2x", "voltage", "dc1port=2x", kSupply, 2, 1, ResultCode::ExternalDeviceConnectionLost},
        CallbackCase{"power measurement", "power", "dc1port=2", kSupply, 3, 2,
                     ResultCode::ExternalDeviceConnectionLost},
        CallbackCase{"voltage measurement", "Voltage", "dc1port=3", kSupply, 3, 2,
                     ResultCode::ExternalDeviceConnectionLost},
        CallbackCase{"current measurement", "current", "dc1port=1", kSupply, 3, 2,
                     ResultCode::ExternalDeviceConnectionLost},
        CallbackCase{"set-up stage, measurement kind", "power", "dc1port=9", kSupply, 2, 2, ResultCode::Ok},
        CallbackCase{"measurement stage, set-up kind", "power", "dc1port=9", kSupply, 3, 1, ResultCode::Ok},
        CallbackCase{"stage 0", "current", "", kSupply, 0, 0, ResultCode::Ok}));

// Outputs 0 and 5 fall outside the array, and outputs 1 to 4 start at zero. Without an address,
// measuring fails, leaves value alone and opens no connection.
TEST(DcSupply, FreshSupplyHasNoVoltagesAndNoAddress)
{
    CDcSupply supply;
    for (std::uint32_t output = 0; output <= 5; ++output) {
        EXPECT_EQ(supply.GetSetVoltage(output), 0.0) << "output " << output;
    }
    double value = -7.0;
    EXPECT_FALSE(supply.MeasureCurrent(1, value));
    EXPECT_FALSE(supply.MeasureVoltage(1, value));
    EXPECT_EQ(value, -7.0);
    EXPECT_TRUE(supply.connections.empty());
}

TEST(DcSupply, OneConnectionPerResourceText)
{
    CDcSupply supply;
    CVisaParams& first = supply.GetConnection(kSupply);
    // Resource texts are compared byte for byte, so a lower-case spelling gets its own connection.
    CVisaParams& other = supply.GetConnection("tcpip0::127.0.0.1::1::socket");
    EXPECT_NE(&first, &other);
    // A repeated text returns the same object.
    EXPECT_EQ(&supply.GetConnection(kSupply), &first);
    EXPECT_EQ(first.ResourceName(), kSupply);
    // A text that sorts before those present is not taken for its neighbour.
    CVisaParams& earlier = supply.GetConnection("GPIB0::5::INSTR");
    EXPECT_NE(&earlier, &first);
    EXPECT_NE(&earlier, &other);
    EXPECT_EQ(earlier.ResourceName(), "GPIB0::5::INSTR");
    EXPECT_EQ(supply.connections.size(), 3u);
}

TEST(DcSupply, FailedSetUpKeepsTheEarlierVoltage)
{
    CDcSupply supply;
    supply.address = kSupply;
    supply.setVoltages = {1.5, 2.5, 3.5, 4.5};
    ParameterSet parameters = ParameterSet::Parse("dc1port=2;u0=12.5");
    // The first exchange fails, so output 2 keeps its earlier 2.5.
    EXPECT_FALSE(supply.Configure(parameters));
    EXPECT_EQ(supply.GetSetVoltage(2), 2.5);
}

TEST(DcSupply, SetVoltagePerOutput)
{
    CDcSupply supply;
    supply.setVoltages = {1.5, 2.5, 3.5, 4.5};
    EXPECT_EQ(supply.GetSetVoltage(1), 1.5);
    EXPECT_EQ(supply.GetSetVoltage(4), 4.5);
    // Output 5 is past the four slots and reads 0.0.
    EXPECT_EQ(supply.GetSetVoltage(5), 0.0);
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
