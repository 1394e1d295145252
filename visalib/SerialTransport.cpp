// Serial resources ("ASRL1::INSTR", "ASRL/dev/ttyUSB0::INSTR", "ASRLCOM3::INSTR").
// ASRLn is the device LIBVISA_ASRLn names, else the alias file's entry "ASRLn",
// else the platform's device of port n (/dev/ttyS(n-1), COMn).
#include "AliasTable.h"
#include "Session.h"
#include "Transport.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <unistd.h>  // environ, which <cstdlib> declares on Windows

namespace RuDad::Visa {
namespace {

// LIBVISA_ASRL3=/dev/ttyUSB0 names the device of ASRL3.
constexpr std::string_view kVariablePrefix = "LIBVISA_";

// Whenever one of these line settings changes, ConfigurePort applies all of them to the port
// together; END_IN and END_OUT only change how Write and IsEndByte frame messages.
constexpr std::array kSerialAttributes{
    AttributeSpec{VI_ATTR_ASRL_BAUD, AttrType::UInt32, true, 9600, 1, 0xFFFFFFFFu, 0},
    AttributeSpec{VI_ATTR_ASRL_DATA_BITS, AttrType::UInt16, true, 8, 5, 8, 0},
    AttributeSpec{VI_ATTR_ASRL_PARITY, AttrType::UInt16, true, VI_ASRL_PAR_NONE, VI_ASRL_PAR_NONE,
                  VI_ASRL_PAR_SPACE, 0},
    AttributeSpec{VI_ATTR_ASRL_STOP_BITS, AttrType::UInt16, true, VI_ASRL_STOP_ONE, 0, 0,
                  (1ull << VI_ASRL_STOP_ONE) | (1ull << VI_ASRL_STOP_TWO)},
    AttributeSpec{VI_ATTR_ASRL_FLOW_CNTRL, AttrType::UInt16, true, VI_ASRL_FLOW_NONE, 0,
                  VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS, 0},
    AttributeSpec{VI_ATTR_ASRL_END_IN, AttrType::UInt16, true, VI_ASRL_END_TERMCHAR, VI_ASRL_END_NONE,
                  VI_ASRL_END_TERMCHAR, 0},
    AttributeSpec{VI_ATTR_ASRL_END_OUT, AttrType::UInt16, true, VI_ASRL_END_NONE, VI_ASRL_END_NONE,
                  VI_ASRL_END_BREAK, 0},
};

using namespace RuDad::Platform;

using SerialLink = HandleLink<SerialHandle, CloseSerialPort>;

// The cast relies on every link given to this transport having been made by Open as a SerialLink.
SerialHandle PortOf(Link& link) { return static_cast<SerialLink&>(link).Get(); }

// The VISA status each serial port result means.
struct StatusMapping {
    SerialStatus serial;
    ViStatus visa;
};
constexpr std::array kStatusMappings{
    StatusMapping{SerialStatus::Ok, VI_SUCCESS},
    StatusMapping{SerialStatus::TimedOut, VI_ERROR_TMO},
    StatusMapping{SerialStatus::Closed, VI_ERROR_CONN_LOST},
    StatusMapping{SerialStatus::NotFound, VI_ERROR_RSRC_NFOUND},
    StatusMapping{SerialStatus::Busy, VI_ERROR_RSRC_BUSY},
    StatusMapping{SerialStatus::Denied, VI_ERROR_NPERMISSION},
    StatusMapping{SerialStatus::Unsupported, VI_ERROR_NSUP_ATTR_STATE},
    StatusMapping{SerialStatus::Failed, VI_ERROR_IO},
};

ViStatus VisaStatusOf(SerialStatus status) {
    const auto found = std::find_if(kStatusMappings.begin(), kStatusMappings.end(),
                                    [&](const StatusMapping& mapping) { return mapping.serial == status; });
    // Any port result missing from the table becomes VI_ERROR_IO.
    return found == kStatusMappings.end() ? VI_ERROR_IO : found->visa;
}

std::string PortName(ViUInt16 board) { return "ASRL" + std::to_string(board); }

// Lookup order: a path written in the resource text, then a non-empty LIBVISA_ASRLn variable, then
// alias keys "ASRLn" and "ASRLn::INSTR", then the platform default.
std::string DevicePathOf(const ResourceAddress& address) {
    if (!address.devicePath.empty()) {
        return address.devicePath;
    }
    const std::string port = PortName(address.board);
    if (const char* variable = std::getenv((std::string(kVariablePrefix) + port).c_str());
        variable != nullptr && *variable != '\0') {
        return variable;
    }
    const AliasTable aliases = AliasTable::Load();
    for (const std::string& key : {port, port + "::INSTR"}) {
        if (std::string device = aliases.Lookup(key); !device.empty()) {
            return device;
        }
    }
    // May be empty, which Open turns into VI_ERROR_RSRC_NFOUND.
    return DefaultSerialDevice(address.board);
}

ViByte HighestDataBit(const AttributeSet& attributes) {
    // With 8 data bits this is 0x80, with 7 it is 0x40; the 5-to-8 range keeps the shift small.
    return static_cast<ViByte>(1u << (attributes.Value(VI_ATTR_ASRL_DATA_BITS) - 1));
}

// Sets the line up from the session's serial attributes.
ViStatus ConfigurePort(SerialHandle port, const AttributeSet& attributes) {
    const ViAttrState flow = attributes.Value(VI_ATTR_ASRL_FLOW_CNTRL);
    SerialSettings settings;
    settings.baudRate = static_cast<std::uint32_t>(attributes.Value(VI_ATTR_ASRL_BAUD));
    settings.dataBits = static_cast<unsigned>(attributes.Value(VI_ATTR_ASRL_DATA_BITS));
    settings.parity = static_cast<SerialParity>(attributes.Value(VI_ATTR_ASRL_PARITY));
    // Any stop-bit value other than VI_ASRL_STOP_TWO configures one stop bit.
    settings.twoStopBits = attributes.Value(VI_ATTR_ASRL_STOP_BITS) == VI_ASRL_STOP_TWO;
    settings.xonXoff = (flow & VI_ASRL_FLOW_XON_XOFF) != 0;
    settings.rtsCts = (flow & VI_ASRL_FLOW_RTS_CTS) != 0;
    return VisaStatusOf(ConfigureSerialPort(port, settings));
}

ViStatus ApplyAttribute(Link& link, const AttributeSet& attributes, ViAttr id) {
    // End modes and attributes outside the table succeed without touching the port.
    const bool lineSetting = std::any_of(kSerialAttributes.begin(), kSerialAttributes.end(), [&](const AttributeSpec& s) {
        return s.id == id && id != VI_ATTR_ASRL_END_IN && id != VI_ATTR_ASRL_END_OUT;
    });
    return lineSetting ? ConfigurePort(PortOf(link), attributes) : VI_SUCCESS;
}

ViStatus Open(const ResourceAddress& address, const Deadline&, AttributeSet& attributes, const EventPoster&,
              std::unique_ptr<Link>& link) {
    const std::string device = DevicePathOf(address);
    if (device.empty()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    SerialHandle port{};
    if (const SerialStatus opened = OpenSerialPort(device, port); opened != SerialStatus::Ok) {
        return VisaStatusOf(opened);
    }
    auto serial = std::make_unique<SerialLink>(port);
    if (const ViStatus configured = ConfigurePort(port, attributes); configured != VI_SUCCESS) {
        return configured;
    }
    // Assigned only after configuration succeeds, so a failed open leaves the caller's link
    // untouched.
    link = std::move(serial);
    return VI_SUCCESS;
}

ViStatus Write(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
               const Deadline& deadline, std::size_t& sent) {
    const SerialHandle port = PortOf(link);
    const ViAttrState endOut = attributes.Value(VI_ATTR_ASRL_END_OUT);
    // A zero-length write sends no end marker.
    const bool markEnd = attributes.Value(VI_ATTR_SEND_END_EN) != VI_FALSE && count > 0;
    std::vector<ViByte> message(data, data + count);
    // With a termchar of '\n', writing "ID?" sends "ID?\n".
    if (markEnd && endOut == VI_ASRL_END_TERMCHAR) {
        message.push_back(static_cast<ViByte>(attributes.Value(VI_ATTR_TERMCHAR)));
    }
    if (markEnd && endOut == VI_ASRL_END_LAST_BIT) {
        const ViByte endBit = HighestDataBit(attributes);
        // Clears the end bit on every byte, then sets it on the last: with 8 data bits, 0x41 0x42
        // goes out as 0x41 0xC2.
        for (ViByte& byte : message) {
            byte = static_cast<ViByte>(byte & ~endBit);
        }
        message.back() |= endBit;
    }
    SerialStatus status = WriteSerial(port, message.data(), message.size(), deadline.RemainingMs(), sent);
    // Clamped so an appended termchar is not counted: count 5 with 6 bytes written reports 5.
    sent = std::min(sent, count);
    // A break follows only when the write reported Ok.
    if (status == SerialStatus::Ok && markEnd && endOut == VI_ASRL_END_BREAK) {
        status = SendSerialBreak(port);
    }
    return VisaStatusOf(status);
}

ViStatus Receive(Link& link, const AttributeSet&, ViByte* data, std::size_t capacity, const Deadline& deadline, std::size_t& received) {
    return VisaStatusOf(ReadSerial(PortOf(link), data, capacity, deadline.RemainingMs(), received));
}

bool IsEndByte(const AttributeSet& attributes, ViByte byte) {
    // VI_ASRL_END_NONE and any other mode never mark an end byte.
    switch (attributes.Value(VI_ATTR_ASRL_END_IN)) {
    case VI_ASRL_END_TERMCHAR: return byte == static_cast<ViByte>(attributes.Value(VI_ATTR_TERMCHAR));
    case VI_ASRL_END_LAST_BIT: return (byte & HighestDataBit(attributes)) != 0;
    default: return false;
    }
}

// The port number of a name such as "ASRL3" or "ASRL3::INSTR".
std::optional<ViUInt16> SerialBoardOf(const std::string& name) {
    const auto address = ParseResourceName(name);
    // Only numbered ports count; names written with a device path are left out.
    if (!address || address->interfaceType != VI_INTF_ASRL || !address->devicePath.empty()) {
        return std::nullopt;
    }
    return address->board;
}

// Ports named by LIBVISA_ASRLn variables or by "ASRLn" entries of the alias file.
std::vector<std::string> ConfiguredResources() {
    std::set<ViUInt16> boards;
    // Entries look like "NAME=value"; a null environ is tolerated.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const auto equals = variable.find('=');
        // Skips other prefixes, entries without '=' and empty values, which DevicePathOf would
        // also ignore.
        if (!variable.starts_with(kVariablePrefix) || equals == std::string::npos || equals + 1 == variable.size()) {
            continue;
        }
        // "LIBVISA_ASRL3=/dev/ttyUSB0" gives the name "ASRL3" and so board 3; other LIBVISA_
        // variables fail to parse and are skipped.
        if (const auto board = SerialBoardOf(variable.substr(kVariablePrefix.size(), equals - kVariablePrefix.size()))) {
            boards.insert(*board);
        }
    }
    const AliasTable aliases = AliasTable::Load();
    for (const auto& entry : aliases.Entries()) {
        // Keys "ASRL3" and "ASRL3::INSTR" both give board 3, and the set keeps it once.
        if (const auto board = SerialBoardOf(entry.first)) {
            boards.insert(*board);
        }
    }
    std::vector<std::string> names;
    // The set orders boards numerically, so ASRL2 is listed before ASRL10.
    for (const ViUInt16 board : boards) {
        names.push_back(PortName(board) + "::INSTR");
    }
    return names;
}

}  // namespace

// Registers these serial operations for "ASRL" resources of class "INSTR".
const TransportOps kSerialTransport{
    .interfaceKeyword = "ASRL",
    .resourceClass = "INSTR",
    .attributes = kSerialAttributes,
    .open = Open,
    .write = Write,
    .receive = Receive,
    .isEndByte = IsEndByte,
    .readStatusByte = Session::QueryStatusByteIn4882Mode,
    .applyAttribute = ApplyAttribute,
    .configuredResources = ConfiguredResources,
};

}  // namespace RuDad::Visa
