// Shared set-up of the tests that run the I/O layer against the VISA double.
#pragma once

#include "FakeVisa.h"
#include "TraceRecorder.h"
#include "visaio/CVisaIO.h"
#include "visaio/CVisaParams.h"
#include "visaio/IoErrorCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace RuDad::PowerAddedEfficiency::Testing {

inline const std::string kSocketResource = "TCPIP0::10.0.0.5::5025::SOCKET";
inline const std::string kGpibResource = "GPIB0::5::INSTR";
inline const std::string kSerialResource = "ASRL1::INSTR";

using Calls = std::vector<std::string>;

// A table-driven case prints as its name, which keeps the test listing readable.
template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The double is loaded and reset before the I/O layer comes up, so that a test
// can script the library's very first answers.
class VisaIoTest : public testing::Test {
protected:
    VisaIoTest() { TracedTexts().clear(); }

    static CVisaIO& Io() { return CVisaIO::GetInstance(); }

    static std::vector<std::string> HistoryTexts()
    {
        std::vector<std::string> texts;
        for (const auto& entry : Io().History().Entries()) {
            texts.push_back(entry.Text());
        }
        return texts;
    }

    static std::size_t TimesTraced(const std::string& text)
    {
        const auto& traced = TracedTexts();
        return static_cast<std::size_t>(std::count(traced.begin(), traced.end(), text));
    }

    FakeVisa fake;
};

}  // namespace RuDad::PowerAddedEfficiency::Testing
