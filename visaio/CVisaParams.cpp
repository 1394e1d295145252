#include "visaio/CVisaParams.h"

#include "visaio/CVisaIO.h"

#include <regex>

namespace RuDad::PowerAddedEfficiency {

namespace {

constexpr const wchar_t* kSerialResourcePattern = L"ASRL[0-9]+(?:::INSTR)?";

bool IsSerialResource(const std::string& resourceName)
{
    const std::wregex pattern(kSerialResourcePattern, std::regex::ECMAScript | std::regex::icase);
    std::wstring wide;
    for (const char c : resourceName) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return std::regex_match(wide, pattern);
}

}  // namespace

CVisaParams::CVisaParams(const std::string& resourceName)
    : resourceName(resourceName), useReadSTB(!IsSerialResource(resourceName))
{
    CVisaIO::GetInstance().registeredParams.insert(this);
}

CVisaParams::~CVisaParams()
{
    // At module unload the I/O object may have ended first; it has then closed
    // every session with its resource manager and must not be touched.
    if (CVisaIO::Exists()) {
        CVisaIO& io = CVisaIO::GetInstance();
        if (io.initialized) {
            io.registeredParams.erase(this);
        }
        if (session != 0) {
            io.CloseSession(this, 1);
        }
    }
    session = 0;
}

}  // namespace RuDad::PowerAddedEfficiency
