/*
 * Checks, for each task type, that GetInterruptRequests answers every one of the four slots with
 * the expected count and result code. Task names match in any letter case, but a name with an
 * extra leading space or letter, or an empty name, gives InvalidTaskType with 0 in every slot.
 */
#include "calculator/PowerAddedEfficiencyCalculator.h"

#include <gtest/gtest.h>

#include <array>

namespace RuDad::PowerAddedEfficiency {
namespace {

struct RequestsCase {
    const char* taskType;
    std::array<std::uint32_t, 4> requests;
    ResultCode code;
};

// Names each instance by its task type in quotes, so an empty or space-led name stays visible in
// the test output.
void PrintTo(const RequestsCase& c, std::ostream* out)
{
    *out << '"' << c.taskType << '"';
}

class InterruptRequestsTest : public testing::TestWithParam<RequestsCase> {};

TEST_P(InterruptRequestsTest, AnswersEverySlot)
{
    const PowerAddedEfficiencyCalculator calculator;
    for (std::uint32_t slot = 1; slot <= 4; ++slot) {
        // Preset to 99 so that a slot the calculator leaves unwritten fails the check, even where
        // 0 is expected.
        std::uint32_t request = 99;
        EXPECT_EQ(calculator.GetInterruptRequests(GetParam().taskType, slot, request), GetParam().code);
        // Slots run from 1 to 4, so slot 3 is checked against requests[2].
        EXPECT_EQ(request, GetParam().requests[slot - 1]) << "slot " << slot;
    }
}

INSTANTIATE_TEST_SUITE_P(TaskTypes, InterruptRequestsTest,
                         testing::Values(RequestsCase{"pae", {0, 0, 0, 0}, ResultCode::Ok},
                                         RequestsCase{"Power", {0, 0, 1, 2}, ResultCode::Ok},
                                         RequestsCase{"VOLTAGE", {0, 0, 1, 2}, ResultCode::Ok},
                                         RequestsCase{"Current", {0, 0, 1, 2}, ResultCode::Ok},
                                         RequestsCase{" power", {0, 0, 0, 0}, ResultCode::InvalidTaskType},
                                         RequestsCase{"powers", {0, 0, 0, 0}, ResultCode::InvalidTaskType},
                                         RequestsCase{"", {0, 0, 0, 0}, ResultCode::InvalidTaskType}));

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
