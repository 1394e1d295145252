/*
 * Drives a tty as a raw serial line, with the file descriptor itself as the handle. The port opens
 * non-blocking, termios is set so reads return at once, and each wait for input or output room
 * happens in poll() against a deadline fixed when the transfer begins. WriteSerial and ReadSerial
 * share WaitReady, which turns poll results into SerialStatus values.
 */
#include "platform/SerialPort.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace RuDad::Platform {
namespace {

using Clock = std::chrono::steady_clock;

struct BaudRate {
    std::uint32_t bitsPerSecond;
    speed_t code;
};
// Only these exact rates are accepted; a rate between two entries is Unsupported rather than
// rounded.
constexpr std::array kBaudRates{
    BaudRate{50, B50},         BaudRate{75, B75},         BaudRate{110, B110},       BaudRate{134, B134},
    BaudRate{150, B150},       BaudRate{200, B200},       BaudRate{300, B300},       BaudRate{600, B600},
    BaudRate{1200, B1200},     BaudRate{1800, B1800},     BaudRate{2400, B2400},     BaudRate{4800, B4800},
    BaudRate{9600, B9600},     BaudRate{19200, B19200},   BaudRate{38400, B38400},   BaudRate{57600, B57600},
    BaudRate{115200, B115200}, BaudRate{230400, B230400}, BaudRate{460800, B460800}, BaudRate{921600, B921600},
};

// Indexed by dataBits - 5, so 7 data bits picks CS7.
constexpr std::array kDataBits{CS5, CS6, CS7, CS8};

// Control-mode bits of each parity, indexed by SerialParity.
constexpr std::array<tcflag_t, 5> kParityFlags{
    0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};

int DescriptorOf(SerialHandle port) { return static_cast<int>(port); }

SerialStatus TransferFailure(int error) { return error == EIO ? SerialStatus::Closed : SerialStatus::Failed; }

// Waits for the descriptor until the time-out ends at end (none when infinite).
SerialStatus WaitReady(int fd, short events, int timeoutMs, Clock::time_point end) {
    for (;;) {
        int waitMs = timeoutMs;
        if (timeoutMs != kSerialWaitForever) {
            // The wait is recomputed from the fixed end on each pass, so a poll cut short by a
            // signal does not restart the whole time-out; rounding up turns 0.3 ms left into a 1
            // ms poll rather than an immediate time-out.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            waitMs = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, waitMs);
        if (ready > 0) {
            // Readiness without the asked-for event means only POLLHUP, POLLERR or POLLNVAL came
            // back, taken as a closed line.
            return (entry.revents & events) != 0 ? SerialStatus::Ok : SerialStatus::Closed;
        }
        if (ready == 0) {
            return SerialStatus::TimedOut;
        }
        if (errno != EINTR) {
            return SerialStatus::Failed;
        }
    }
}

Clock::time_point EndOf(int timeoutMs) {
    // Negative time-outs clamp to now; the end then goes unused, since WaitReady hands
    // kSerialWaitForever straight to poll.
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

}  // namespace

std::string DefaultSerialDevice(unsigned portNumber) {
    // Port 3 gives /dev/ttyS2; port 0 gives an empty string.
    return portNumber == 0 ? std::string() : "/dev/ttyS" + std::to_string(portNumber - 1);
}

SerialStatus OpenSerialPort(const std::string& device, SerialHandle& port) {
    // O_NONBLOCK keeps open from waiting on modem lines and makes each later read or write return
    // at once, leaving all waiting to poll.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY ? SerialStatus::Busy : errno == EACCES ? SerialStatus::Denied : SerialStatus::NotFound;
    }
    // A file that opens but is not a terminal is refused as not a serial port.
    if (!::isatty(fd)) {
        ::close(fd);
        return SerialStatus::NotFound;
    }
    port = fd;
    return SerialStatus::Ok;
}

SerialStatus ConfigureSerialPort(SerialHandle port, const SerialSettings& wanted) {
    const int fd = DescriptorOf(port);
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return SerialStatus::Failed;
    }
    const auto baud = std::find_if(kBaudRates.begin(), kBaudRates.end(), [&](const BaudRate& rate) {
        return rate.bitsPerSecond == wanted.baudRate;
    });
    // Checked before anything is set, so an Unsupported answer here leaves the port as it was.
    if (baud == kBaudRates.end() || wanted.dataBits < 5 || wanted.dataBits > 8) {
        return SerialStatus::Unsupported;
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, baud->code);
    ::cfsetospeed(&settings, baud->code);
    // cfmakeraw turns off line editing, echo and character translation; the size, parity, stop and
    // flow bits are then cleared so no old setting survives.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CLOCAL | CREAD | kDataBits[wanted.dataBits - 5] |
                        kParityFlags[static_cast<std::size_t>(wanted.parity)];
    if (wanted.twoStopBits) {
        settings.c_cflag |= CSTOPB;
    }
    if (wanted.rtsCts) {
        settings.c_cflag |= CRTSCTS;
    }
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (wanted.xonXoff) {
        settings.c_iflag |= IXON | IXOFF;
    }
    // With VMIN and VTIME at 0 a read returns at once with whatever is buffered, since poll does
    // the waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &settings) == 0 ? SerialStatus::Ok : SerialStatus::Unsupported;
}

SerialStatus WriteSerial(SerialHandle port, const std::uint8_t* data, std::size_t length, int timeoutMs,
                         std::size_t& sent) {
    const int fd = DescriptorOf(port);
    const auto end = EndOf(timeoutMs);
    sent = 0;
    while (sent < length) {
        // A partial write advances sent; the deadline is fixed once, so every retry shares one
        // time-out.
        const ssize_t n = ::write(fd, data + sent, length - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return TransferFailure(errno);
        }
        // EAGAIN, or a write of zero bytes, waits for room in the output buffer.
        if (const SerialStatus ready = WaitReady(fd, POLLOUT, timeoutMs, end); ready != SerialStatus::Ok) {
            return ready;
        }
    }
    return SerialStatus::Ok;
}

SerialStatus ReadSerial(SerialHandle port, std::uint8_t* data, std::size_t capacity, int timeoutMs,
                        std::size_t& received) {
    const int fd = DescriptorOf(port);
    const auto end = EndOf(timeoutMs);
    received = 0;
    for (;;) {
        if (const SerialStatus ready = WaitReady(fd, POLLIN, timeoutMs, end); ready != SerialStatus::Ok) {
            return ready;
        }
        // One read returns the first batch of input rather than filling capacity.
        const ssize_t n = ::read(fd, data, capacity);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return SerialStatus::Ok;
        }
        if (n == 0) {
            // Readable yet nothing to read: the other end has hung up.
            return SerialStatus::Closed;
        }
        // EINTR, or EAGAIN after poll reported input, goes back to wait within the same deadline.
        if (errno != EINTR && errno != EAGAIN) {
            return TransferFailure(errno);
        }
    }
}

SerialStatus SendSerialBreak(SerialHandle port) {
    const int fd = DescriptorOf(port);
    // tcdrain first so the break follows the bytes already written; a duration of 0 gives the
    // standard break of at least a quarter second.
    return ::tcdrain(fd) == 0 && ::tcsendbreak(fd, 0) == 0 ? SerialStatus::Ok : SerialStatus::Failed;
}

void CloseSerialPort(SerialHandle port) { ::close(DescriptorOf(port)); }

}  // namespace RuDad::Platform
