/*
 * Checks, case by case, that SplitCommands cuts at each ';' and keeps empty pieces before or
 * between separators. Only the one empty piece after a final separator is dropped, so "" gives no
 * pieces and ";" gives one empty piece.
 */
#include "visaio/CVisaIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RuDad::PowerAddedEfficiency {
namespace {

TEST(SplitCommands, PiecesEndAtSeparatorsWithoutATrailingEmptyOne)
{
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"A;B", {"A", "B"}},
        {";B", {"", "B"}},
        {"A;;B", {"A", "", "B"}},
        {"A;", {"A"}},
        {"A;;", {"A", ""}},
        {";", {""}},
        {"", {}},
        {"OUTP 1;*OPC?", {"OUTP 1", "*OPC?"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVisaIO::SplitCommands(c.text), c.pieces) << c.text;
    }
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
