/*
 * Checks the calculator's CalculateTrace from end to end. The fixture turns (name, complex value)
 * pairs into the host's record array and pointer array, then calls with a task type and a
 * parameter text. Each test compares the returned code and the written result. The worked values
 * fit a result of (|b|^2/recimp - |a|^2/srcimp)/|c|, where a, b and c are the records whose names
 * start with those letters.
 */
#include "calculator/PowerAddedEfficiencyCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace RuDad::PowerAddedEfficiency {
namespace {

// This is the same text as the catalogue's default parameter text, so recimp and srcimp are both
// 50 here.
constexpr const char* kDefaultText = "dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50";

struct Input {
    const char* name;
    Complex value;
};

// What the result holds before the call, to show whether the operation wrote it.
const Complex kUntouched(-7.0, -7.0);

// The records and pointer array a host hands over.
class CalculateTraceTest : public testing::Test {
protected:
    // The records are resized before any pointer is taken, since assign may move them, and the
    // pointers are rebuilt on every call so none is left over from an earlier one. Names are
    // copied with strcpy, so each test name must fit the record's name field.
    ResultCode Calculate(const char* taskType, const char* parameterText, const std::vector<Input>& inputs)
    {
        records.assign(inputs.size(), TraceData{});
        pointers.clear();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::strcpy(records[i].name, inputs[i].name);
            records[i].value[0] = inputs[i].value.real();
            records[i].value[1] = inputs[i].value.imag();
            pointers.push_back(&records[i]);
        }
        // Reset on every call so a case can tell a written zero from no write at all.
        result = kUntouched;
        std::string text = parameterText;
        return calculator.CalculateTrace(taskType, text, static_cast<std::uint32_t>(inputs.size()), pointers.data(),
                                         result);
    }

    PowerAddedEfficiencyCalculator calculator;
    std::vector<TraceData> records;
    std::vector<TraceData*> pointers;
    Complex result;
};

TEST_F(CalculateTraceTest, WorkedExamplesAreExact)
{
    // Traced: (1.0^2/50 - 0.1^2/50)/0.05 = (0.02 - 0.0002)/0.05 = 0.396.
    EXPECT_EQ(Calculate("pae", kDefaultText, {{"cu(P1)Pae/Power/x", 0.05}, {"a1d1", 0.1}, {"b2d1", 1.0}}),
              ResultCode::Ok);
    EXPECT_EQ(result.real(), 0.396);
    EXPECT_EQ(result.imag(), 0.0);

    // Traced: |a|^2 = 0.25 and |b|^2 = 4, so (4/50 - 0.25/25)/|-0.25| = 0.07/0.25 = 0.28. The
    // positive answer shows the dc value enters by magnitude, and the 0.28 shows b goes with
    // recimp and a with srcimp.
    EXPECT_EQ(Calculate("pae", "recimp=50;srcimp=25",
                        {{"cu(P1)Pae/Power/x", -0.25}, {"a1d1", {0.3, 0.4}}, {"b2d1", {1.2, -1.6}}}),
              ResultCode::Ok);
    EXPECT_EQ(result.real(), 0.28);
    EXPECT_EQ(result.imag(), 0.0);
}

TEST_F(CalculateTraceTest, InputsAreKeyedByFirstLetterInAnyOrder)
{
    ASSERT_EQ(Calculate("PAE", kDefaultText, {{"b2d1", 1.0}, {"a1d1", 0.1}, {"cu(P1)", 0.05}}), ResultCode::Ok);
    EXPECT_EQ(result, Complex(0.396, 0.0));
    // The first record of a letter wins.
    ASSERT_EQ(Calculate("pae", kDefaultText, {{"c", 0.05}, {"c", 1.0}, {"b", 1.0}}), ResultCode::Ok);
    // Only the first "c" record (0.05) is used, and the absent a adds nothing: 1/50/0.05 = 0.4.
    EXPECT_EQ(result, Complex(1.0 / 50.0 / 0.05, 0.0));
}

TEST_F(CalculateTraceTest, NegativeEfficiencyIsNotClamped)
{
    ASSERT_EQ(Calculate("pae", kDefaultText, {{"c", 1.0}, {"a", 1.0}, {"b", 0.5}}), ResultCode::Ok);
    EXPECT_EQ(result, Complex((0.25 / 50.0 - 1.0 / 50.0) / 1.0, 0.0));
}

// |b|^2 = 25e300 and |c| = 2 give 12.5e300; the a term is negligible beside it.
TEST_F(CalculateTraceTest, ShiftedMagnitudesKeepFullPrecision)
{
    // Squares far outside the range where re*re + im*im would still be exact.
    ASSERT_EQ(Calculate("pae", "recimp=1;srcimp=1", {{"c", {0.0, -2.0}}, {"a", {3e-160, 4e-160}}, {"b", {3e150, 4e150}}}),
              ResultCode::Ok);
    EXPECT_DOUBLE_EQ(result.real(), 25e300 / 2.0);
}

struct OutcomeCase {
    const char* label;
    const char* taskType;
    const char* parameterText;
    std::vector<Input> inputs;
    ResultCode code;
    Complex result;
};

void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.label;
}

class CalculateTraceOutcomeTest : public CalculateTraceTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(CalculateTraceOutcomeTest, YieldsCodeAndResult)
{
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(Calculate(c.taskType, c.parameterText, c.inputs), c.code) << c.label;
    EXPECT_EQ(result, c.result) << c.label;
}

const std::vector<Input> kComplete{{"cu(P1)", 0.05}, {"a1d1", 0.1}, {"b2d1", 1.0}};
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A missing recimp or srcimp, or an empty text, returns before the result is written, while an
// unconvertible value writes zero. Zero, negative or NaN impedances and a zero, NaN or absent dc
// value all return Ok with a zero result. First letters are case-sensitive, so "Cu(P1)" and an
// empty name leave c absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalculateTraceOutcomeTest,
    testing::Values(
        OutcomeCase{"unknown", "volts", kDefaultText, kComplete, ResultCode::InvalidTaskType, Complex()},
        OutcomeCase{"power", "power", kDefaultText, kComplete, ResultCode::PaeCalculationFailed, Complex()},
        OutcomeCase{"current", "Current", kDefaultText, kComplete, ResultCode::PaeCalculationFailed, Complex()},
        OutcomeCase{"four", "pae", kDefaultText, {{"c", 0.05}, {"a", 0.1}, {"b", 1.0}, {"x", 1.0}},
                    ResultCode::InvalidNumberOfTraceData, Complex()},
        OutcomeCase{"two", "pae", kDefaultText, {{"c", 0.05}, {"a", 0.1}}, ResultCode::InvalidNumberOfTraceData, Complex()},
        OutcomeCase{"none", "pae", kDefaultText, {}, ResultCode::InvalidNumberOfTraceData, Complex()},
        OutcomeCase{"srcimp", "pae", "recimp=50", kComplete, ResultCode::InvalidAdditionalInputText, kUntouched},
        OutcomeCase{"recimp", "pae", "srcimp=50", kComplete, ResultCode::InvalidAdditionalInputText, kUntouched},
        OutcomeCase{"empty", "pae", "", kComplete, ResultCode::InvalidAdditionalInputText, kUntouched},
        OutcomeCase{"unconvertible", "pae", "recimp=abc;srcimp=50", kComplete,
                    ResultCode::InvalidAdditionalInputText, Complex()},
        OutcomeCase{"zero", "pae", "recimp=0;srcimp=50", kComplete, ResultCode::Ok, Complex()},
        OutcomeCase{"negative", "pae", "recimp=50;srcimp=-50", kComplete, ResultCode::Ok, Complex()},
        OutcomeCase{"nan", "pae", "recimp=nan;srcimp=50", kComplete, ResultCode::Ok, Complex()},
        OutcomeCase{"dc zero", "pae", kDefaultText, {{"c", 0.0}, {"a", 0.1}, {"b", 1.0}}, ResultCode::Ok, Complex()},
        OutcomeCase{"dc nan", "pae", kDefaultText, {{"c", kNaN}, {"a", 0.1}, {"b", 1.0}}, ResultCode::Ok, Complex()},
        OutcomeCase{"dc absent", "pae", kDefaultText, {{"x", 0.05}, {"a", 0.1}, {"b", 1.0}}, ResultCode::Ok, Complex()},
        OutcomeCase{"capital C", "pae", kDefaultText, {{"Cu(P1)", 0.05}, {"a", 0.1}, {"b", 1.0}}, ResultCode::Ok, Complex()},
        OutcomeCase{"unnamed", "pae", kDefaultText, {{"", 0.05}, {"a", 0.1}, {"b", 1.0}}, ResultCode::Ok, Complex()}));

TEST_F(CalculateTraceTest, AbsentWaveCountsAsZero)
{
    // "A1d1" starts with a capital, so no a wave is found and its term is zero: 1/50/0.05 = 0.4.
    ASSERT_EQ(Calculate("pae", kDefaultText, {{"c", 0.05}, {"A1d1", 0.1}, {"b", 1.0}}), ResultCode::Ok);
    EXPECT_EQ(result, Complex(1.0 / 50.0 / 0.05, 0.0));
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
