// VISA resource texts: "TCPIP0::host::5025::SOCKET", "ASRL1::INSTR", "GPIB0::5::INSTR"...
#pragma once

#include "visa.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace RuDad::Visa {

struct ResourceAddress {
    ViUInt16 interfaceType = 0;
    ViUInt16 board = 0;
    std::string interfaceKeyword;    // upper case, e.g. "TCPIP"
    std::string resourceClass;       // upper case, e.g. "SOCKET"
    std::vector<std::string> fields; // the address parts between keyword and class, as written
                                     // (a TCPIP INSTR address always has its LAN device name)
    std::string devicePath;          // "ASRL<path>::INSTR" only
    std::string canonicalName;
};

// The host of a TCPIP address field, without the brackets that set off an IPv6 literal.
std::string HostOfField(const std::string& field);

// A TCPIP INSTR device name of the HiSLIP form: "hislipN", or "hislipN,PORT".
struct HislipDevice {
    std::string subAddress;  // "hislipN", as written
    std::uint16_t port;      // 4880 when the name gives none
};
// Nothing when the name is not "hislip..."; a name that begins so but is not of the form
// makes the whole resource text invalid.
std::optional<HislipDevice> ParseHislipDevice(const std::string& device);
bool IsHislipDeviceName(const std::string& device);

// Parses a resource text; nothing when it is not valid VISA syntax.
// Keywords and classes are matched without regard to case.
std::optional<ResourceAddress> ParseResourceName(const std::string& text);

}  // namespace RuDad::Visa
