#include "pae-host/WavesFile.h"
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

namespace RuDad::PaeHost {
namespace {

TEST(WavesFile, ReadsWhatItWrites)
{
    const std::vector<WaveRow> rows{{1, {0.1, -0.2}, {1.0 / 3.0, 2e-300}, 0.45}, {7, {0, 0}, {-1e10, 0.5}, -0.25}};
    std::ostringstream text;
    WriteWaves(text, rows);
    const std::string path = TestFile("roundtrip.csv");
    WriteFile(path, "# comment\n\n" + text.str());

    const std::vector<WaveRow> read = ReadWavesFile(path);
    ASSERT_EQ(read.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(read[i].point, rows[i].point);
        EXPECT_EQ(read[i].a, rows[i].a);
        EXPECT_EQ(read[i].b, rows[i].b);
        EXPECT_EQ(read[i].dcPower, rows[i].dcPower);
    }
}

struct MalformedCase {
    const char* label;
    std::string text;
    std::string message;
};

void PrintTo(const MalformedCase& c, std::ostream* out)
{
    *out << c.label;
}

class MalformedWavesTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedWavesTest, NamesTheLine)
{
    const std::string path = TestFile("malformed-waves.csv");
    WriteFile(path, GetParam().text);
    try {
        ReadWavesFile(path);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr(path + GetParam().message));
    }
}

const std::string kHeader = "point,a_re,a_im,b_re,b_im,dc_power\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedWavesTest,
    testing::Values(MalformedCase{"no header", "1,0,0,0,0,1\n", ":1: expected the header"},
                    MalformedCase{"empty file", "# nothing\n", ": no header line"},
                    MalformedCase{"too few fields", kHeader + "1,0,0,0,1\n", ":2: malformed row: expected 6"},
                    MalformedCase{"too many fields", kHeader + "1,0,0,0,0,1,\n", ":2: malformed row: expected 6"},
                    MalformedCase{"not a number", kHeader + "1,0,0,x,0,1\n", ":2: malformed row: the field \"x\""},
                    MalformedCase{"empty field", kHeader + "1,0,,0,0,1\n", ":2: malformed row: the field \"\""},
                    MalformedCase{"trailing text", kHeader + "# c\n1,0,0,0,0,1W\n", ":3: malformed row"},
                    MalformedCase{"point zero", kHeader + "0,0,0,0,0,1\n", ":2: malformed row: the point \"0\""},
                    MalformedCase{"fractional point", kHeader + "1.5,0,0,0,0,1\n", ":2: malformed row: the point"}));

}  // namespace
}  // namespace RuDad::PaeHost
