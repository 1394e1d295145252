/*
 * Checks that the sink writes each text to standard error followed by one line feed, with "%ls"
 * left as written rather than formatted.
 */
#include "visaio/TraceSink.h"

#include <gtest/gtest.h>

namespace RuDad::PowerAddedEfficiency {
namespace {

TEST(TraceSinkToStderr, WritesEachTextAsOneLine)
{
    testing::internal::CaptureStderr();
    TraceSink("ExtDev \"%ls\", command \"%ls\": query error");
    TraceSink("VISA creation error!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ExtDev \"%ls\", command \"%ls\": query error\nVISA creation error!\n");
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
