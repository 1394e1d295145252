// Serial resources ("ASRL1::INSTR", "ASRL/dev/ttyUSB0::INSTR") on a POSIX tty.
// ASRLn is the device LIBVISA_ASRLn names, else the alias file's entry "ASRLn",
// else /dev/ttyS(n-1).
#include "AliasTable.h"
#include "Session.h"
#include "Transport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <optional>
#include <set>
#include <string_view>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace RuDad::Visa {
namespace {

// LIBVISA_ASRL3=/dev/ttyUSB0 names the device of ASRL3.
constexpr std::string_view kVariablePrefix = "LIBVISA_";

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

struct BaudRate {
    ViUInt32 bitsPerSecond;
    speed_t code;
};
constexpr std::array kBaudRates{
    BaudRate{50, B50},         BaudRate{75, B75},         BaudRate{110, B110},       BaudRate{134, B134},
    BaudRate{150, B150},       BaudRate{200, B200},       BaudRate{300, B300},       BaudRate{600, B600},
    BaudRate{1200, B1200},     BaudRate{1800, B1800},     BaudRate{2400, B2400},     BaudRate{4800, B4800},
    BaudRate{9600, B9600},     BaudRate{19200, B19200},   BaudRate{38400, B38400},   BaudRate{57600, B57600},
    BaudRate{115200, B115200}, BaudRate{230400, B230400}, BaudRate{460800, B460800}, BaudRate{921600, B921600},
};

constexpr std::array kDataBits{CS5, CS6, CS7, CS8};

// Control-mode bits of each parity, indexed by VI_ASRL_PAR_*.
constexpr std::array<tcflag_t, 5> kParityFlags{
    0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};

void CloseDescriptor(int fd) { ::close(fd); }

using SerialLink = HandleLink<int, CloseDescriptor>;

int DescriptorOf(Link& link) { return static_cast<SerialLink&>(link).Get(); }

std::string PortName(ViUInt16 board) { return "ASRL" + std::to_string(board); }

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
    return address.board == 0 ? std::string() : "/dev/ttyS" + std::to_string(address.board - 1);
}

ViByte HighestDataBit(const AttributeSet& attributes) {
    return static_cast<ViByte>(1u << (attributes.Value(VI_ATTR_ASRL_DATA_BITS) - 1));
}

// Sets the line up from the session's serial attributes.
ViStatus ConfigurePort(int fd, const AttributeSet& attributes) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return VI_ERROR_IO;
    }
    const auto baud = std::find_if(kBaudRates.begin(), kBaudRates.end(), [&](const BaudRate& rate) {
        return rate.bitsPerSecond == attributes.Value(VI_ATTR_ASRL_BAUD);
    });
    const ViAttrState flow = attributes.Value(VI_ATTR_ASRL_FLOW_CNTRL);
    if (baud == kBaudRates.end() || (flow & VI_ASRL_FLOW_DTR_DSR) != 0) {
        return VI_ERROR_NSUP_ATTR_STATE;
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, baud->code);
    ::cfsetospeed(&settings, baud->code);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD | kDataBits[attributes.Value(VI_ATTR_ASRL_DATA_BITS) - 5] |
                        kParityFlags[attributes.Value(VI_ATTR_ASRL_PARITY)];
    if (attributes.Value(VI_ATTR_ASRL_STOP_BITS) == VI_ASRL_STOP_TWO) {
        settings.c_cflag |= CSTOPB;
    }
    if ((flow & VI_ASRL_FLOW_RTS_CTS) != 0) {
        settings.c_cflag |= CRTSCTS;
    }
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if ((flow & VI_ASRL_FLOW_XON_XOFF) != 0) {
        settings.c_iflag |= IXON | IXOFF;
    }
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0 ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
}

ViStatus ApplyAttribute(Link& link, const AttributeSet& attributes, ViAttr id) {
    const bool lineSetting = std::any_of(kSerialAttributes.begin(), kSerialAttributes.end(), [&](const AttributeSpec& s) {
        return s.id == id && id != VI_ATTR_ASRL_END_IN && id != VI_ATTR_ASRL_END_OUT;
    });
    return lineSetting ? ConfigurePort(DescriptorOf(link), attributes) : VI_SUCCESS;
}

ViStatus Open(const ResourceAddress& address, const Deadline&, AttributeSet& attributes, std::unique_ptr<Link>& link) {
    const std::string device = DevicePathOf(address);
    if (device.empty()) {
        return VI_ERROR_RSRC_NFOUND;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY ? VI_ERROR_RSRC_BUSY : errno == EACCES ? VI_ERROR_NPERMISSION : VI_ERROR_RSRC_NFOUND;
    }
    auto serial = std::make_unique<SerialLink>(fd);
    if (!::isatty(fd)) {
        return VI_ERROR_RSRC_NFOUND;
    }
    const ViStatus configured = ConfigurePort(fd, attributes);
    if (configured != VI_SUCCESS) {
        return configured;
    }
    link = std::move(serial);
    return VI_SUCCESS;
}

// Waits for the descriptor; VI_SUCCESS when ready, else the status the wait ended with.
ViStatus WaitReady(int fd, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, deadline.RemainingMs());
        if (ready > 0) {
            return (entry.revents & events) != 0 ? VI_SUCCESS : VI_ERROR_CONN_LOST;
        }
        if (ready == 0) {
            return VI_ERROR_TMO;
        }
        if (errno != EINTR) {
            return VI_ERROR_IO;
        }
    }
}

ViStatus WriteAll(int fd, const ViByte* data, std::size_t count, const Deadline& deadline, std::size_t& sent) {
    sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(fd, data + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return errno == EIO ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
        }
        if (const ViStatus ready = WaitReady(fd, POLLOUT, deadline); ready != VI_SUCCESS) {
            return ready;
        }
    }
    return VI_SUCCESS;
}

ViStatus Write(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
               const Deadline& deadline, std::size_t& sent) {
    const int fd = DescriptorOf(link);
    const ViAttrState endOut = attributes.Value(VI_ATTR_ASRL_END_OUT);
    const bool markEnd = attributes.Value(VI_ATTR_SEND_END_EN) != VI_FALSE && count > 0;
    std::vector<ViByte> message(data, data + count);
    if (markEnd && endOut == VI_ASRL_END_TERMCHAR) {
        message.push_back(static_cast<ViByte>(attributes.Value(VI_ATTR_TERMCHAR)));
    }
    if (markEnd && endOut == VI_ASRL_END_LAST_BIT) {
        const ViByte endBit = HighestDataBit(attributes);
        for (ViByte& byte : message) {
            byte = static_cast<ViByte>(byte & ~endBit);
        }
        message.back() |= endBit;
    }
    const ViStatus status = WriteAll(fd, message.data(), message.size(), deadline, sent);
    sent = std::min(sent, count);
    if (status == VI_SUCCESS && markEnd && endOut == VI_ASRL_END_BREAK) {
        ::tcdrain(fd);
        ::tcsendbreak(fd, 0);
    }
    return status;
}

ViStatus Receive(Link& link, ViByte* data, std::size_t capacity, const Deadline& deadline, std::size_t& received) {
    const int fd = DescriptorOf(link);
    received = 0;
    for (;;) {
        if (const ViStatus ready = WaitReady(fd, POLLIN, deadline); ready != VI_SUCCESS) {
            return ready;
        }
        const ssize_t n = ::read(fd, data, capacity);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return VI_SUCCESS;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return errno == EIO ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
        }
        if (n == 0) {
            // Readable yet nothing to read: the other end has hung up.
            return VI_ERROR_CONN_LOST;
        }
    }
}

bool IsEndByte(const AttributeSet& attributes, ViByte byte) {
    switch (attributes.Value(VI_ATTR_ASRL_END_IN)) {
    case VI_ASRL_END_TERMCHAR: return byte == static_cast<ViByte>(attributes.Value(VI_ATTR_TERMCHAR));
    case VI_ASRL_END_LAST_BIT: return (byte & HighestDataBit(attributes)) != 0;
    default: return false;
    }
}

// The port number of a name such as "ASRL3" or "ASRL3::INSTR".
std::optional<ViUInt16> SerialBoardOf(const std::string& name) {
    const auto address = ParseResourceName(name);
    if (!address || address->interfaceType != VI_INTF_ASRL || !address->devicePath.empty()) {
        return std::nullopt;
    }
    return address->board;
}

// Ports named by LIBVISA_ASRLn variables or by "ASRLn" entries of the alias file.
std::vector<std::string> ConfiguredResources() {
    std::set<ViUInt16> boards;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const auto equals = variable.find('=');
        if (!variable.starts_with(kVariablePrefix) || equals == std::string::npos || equals + 1 == variable.size()) {
            continue;
        }
        if (const auto board = SerialBoardOf(variable.substr(kVariablePrefix.size(), equals - kVariablePrefix.size()))) {
            boards.insert(*board);
        }
    }
    const AliasTable aliases = AliasTable::Load();
    for (const auto& entry : aliases.Entries()) {
        if (const auto board = SerialBoardOf(entry.first)) {
            boards.insert(*board);
        }
    }
    std::vector<std::string> names;
    for (const ViUInt16 board : boards) {
        names.push_back(PortName(board) + "::INSTR");
    }
    return names;
}

}  // namespace

const TransportOps kSerialTransport{
    "ASRL",
    "INSTR",
    kSerialAttributes,
    Open,
    Write,
    Receive,
    IsEndByte,
    Session::QueryStatusByte,
    ApplyAttribute,
    ConfiguredResources,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace RuDad::Visa
