/*
 * Tests the waves file reader and writer. A round trip through WriteWaves and ReadWavesFile must
 * return every field exactly. Each of a table of malformed files must raise a runtime_error that
 * names the file and line. Files saved the way spreadsheets save them must still parse. Every test
 * writes its input with WriteFile to a path from TestFile, then reads it back.
 */
#include "pae-host/WavesFile.h"
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

namespace RuDad::PaeHost {
namespace {

TEST(WavesFile, ReadsWhatItWrites)
{
    // Values such as 1/3, 2e-300 and -1e10 are compared with exact equality, so the written text
    // must carry enough digits to read back the identical double.
    const std::vector<WaveRow> rows{{1, {0.1, -0.2}, {1.0 / 3.0, 2e-300}, 0.45}, {7, {0, 0}, {-1e10, 0.5}, -0.25}};
    std::ostringstream text;
    WriteWaves(text, rows);
    const std::string path = TestFile("roundtrip.csv");
    // A comment line and a blank line go ahead of the header, so the reader must skip both before
    // it finds the header.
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

// gtest finds this overload and names a failing parameter by its label, without printing the whole
// struct.
void PrintTo(const MalformedCase& c, std::ostream* out)
{
    *out << c.label;
}

class MalformedWavesTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedWavesTest, NamesTheLine)
{
    // All cases share one file name; each run writes the file before reading it, so it reads only
    // its own text.
    const std::string path = TestFile("malformed-waves.csv");
    WriteFile(path, GetParam().text);
    try {
        ReadWavesFile(path);
        // Reaching this line means the reader accepted a file it should have refused.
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
                    MalformedCase{"fractional point", kHeader + "1.5,0,0,0,0,1\n", ":2: malformed row: the point"},
                    MalformedCase{"missing column", "point,a_re,a_im,b_re,b_im\n", ":1: expected the header"},
                    MalformedCase{"column twice", "point,a_re,a_im,b_re,b_im,dc_power,A_RE\n",
                                  ":1: expected the header point,a_re,a_im,b_re,b_im,dc_power (columns in any "
                                  "order): the column a_re appears twice"},
                    MalformedCase{"overflow", kHeader + "1,1e999,0,0,0,1\n", ":2: malformed row: the field \"1e999\""},
                    MalformedCase{"long field cut", kHeader + "1,0," + std::string(100000, '7') + "x,0,0,1\n",
                                  ":2: malformed row: the field \"" + std::string(40, '7') +
                                      "\" (cut from 100001 characters) of a_im is not a number"},
                    MalformedCase{"control characters escaped", kHeader + "1,0,\x1b[31mred,0,0,1\n",
                                  ":2: malformed row: the field \"\\x1B[31mred\" of a_im"},
                    MalformedCase{"header only", "# no points\n" + kHeader, ": no points after the header"},
                    MalformedCase{"semicolons in a comma file", kHeader + "1;0;0;0;0;1\n",
                                  ":2: malformed row: expected 6 comma-separated fields"},
                    MalformedCase{"commas in a semicolon file", "point;a_re;a_im;b_re;b_im;dc_power\n1,0,0,0,0,1\n",
                                  ":2: malformed row: expected 6 semicolon-separated fields"}));

// What spreadsheets write: a byte-order mark, CR LF, blanks, other case and
// order of the columns, columns of their own; tiny numbers are numbers.
TEST(WavesFile, ReadsWhatSpreadsheetsWrite)
{
    // The byte-order mark, CR LF endings, spaces around fields, a Note column the reader ignores,
    // and columns in mixed case and order must all be accepted. 1e-308 lies below the smallest
    // normal double and 4.9e-324 is the smallest subnormal, yet both must parse rather than fail
    // like the overflowing 1e999.
    const std::string path = TestFile("spreadsheet.csv");
    WriteFile(path, "\xEF\xBB\xBFNote, DC_Power ,Point,B_IM,b_re,A_IM,a_re\r\n"
                    "first , 0.45 , 1 , 0.5 ,-1e10, -0.2, 0.1\r\n"
                    "  # a comment\r\n"
                    "\t,1e-308,7,0,0,0,4.9e-324\r\n");
    const std::vector<WaveRow> rows = ReadWavesFile(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].point, 1u);
    EXPECT_EQ(rows[0].a, std::complex<double>(0.1, -0.2));
    EXPECT_EQ(rows[0].b, std::complex<double>(-1e10, 0.5));
    EXPECT_EQ(rows[0].dcPower, 0.45);
    EXPECT_EQ(rows[1].point, 7u);
    EXPECT_EQ(rows[1].dcPower, 1e-308);
    EXPECT_EQ(rows[1].a.real(), 4.9e-324);

    // Quoted fields, and where the comma is the decimal separator, ";" between fields.
    WriteFile(path, "\"point\",\"a_re\",\"a_im\",\"b_re\",\"b_im\",\"dc_power\"\n\"3\",\" 0.5\",\"0\",1,0,\"2.5\"\n");
    const std::vector<WaveRow> quoted = ReadWavesFile(path);
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0].point, 3u);
    EXPECT_EQ(quoted[0].a, std::complex<double>(0.5, 0.0));
    EXPECT_EQ(quoted[0].dcPower, 2.5);
    // The semicolon-separated file uses a decimal comma, so "0,25" reads as 0.25 and the quoted
    // "1,5" as 1.5.
    WriteFile(path, "Point;A_RE;a_im;b_re;b_im;dc_power\r\n2;0,25;-1,5e-3;\"1,5\";0;0,45\r\n");
    const std::vector<WaveRow> semicolons = ReadWavesFile(path);
    ASSERT_EQ(semicolons.size(), 1u);
    EXPECT_EQ(semicolons[0].a, std::complex<double>(0.25, -1.5e-3));
    EXPECT_EQ(semicolons[0].b, std::complex<double>(1.5, 0.0));
    EXPECT_EQ(semicolons[0].dcPower, 0.45);
}

}  // namespace
}  // namespace RuDad::PaeHost
