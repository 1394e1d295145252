// Serial ports for the VISA library: open a device, set its line up, read and
// write within a time-out, send a break. One implementation file per platform
// (a tty through termios, a COM port through the Win32 communications calls);
// nothing else in the library includes an operating-system serial header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace RuDad::Platform {

using SerialHandle = std::intptr_t;

// Time-outs are in milliseconds; this value waits without limit.
inline constexpr int kSerialWaitForever = -1;

enum class SerialStatus {
    Ok,
    TimedOut,
    Closed,       // the other end hung up
    NotFound,     // no such device, or not a serial port
    Busy,         // another program holds the port
    Denied,       // no permission to open it
    Unsupported,  // the port refuses these line settings
    Failed,
};

// In the order of VISA's VI_ASRL_PAR_* values.
enum class SerialParity { None, Odd, Even, Mark, Space };

struct SerialSettings {
    std::uint32_t baudRate = 9600;
    unsigned dataBits = 8;  // 5 to 8
    SerialParity parity = SerialParity::None;
    bool twoStopBits = false;
    bool xonXoff = false;
    bool rtsCts = false;
};

// The device of serial port n (1 and up) when nothing else names one:
// /dev/ttyS(n-1) on POSIX, \\.\COMn on Windows.
std::string DefaultSerialDevice(unsigned portNumber);

// Opens the device for reading and writing, not as a controlling terminal.
SerialStatus OpenSerialPort(const std::string& device, SerialHandle& port);

// Raw transfer of 8-bit bytes with these settings; Unsupported when the
// device or platform cannot give them (the port keeps its previous settings).
SerialStatus ConfigureSerialPort(SerialHandle port, const SerialSettings& settings);

// Writes the whole buffer unless the time-out expires; sent tells how much went out.
SerialStatus WriteSerial(SerialHandle port, const std::uint8_t* data, std::size_t length, int timeoutMs,
                         std::size_t& sent);

// Waits up to the time-out for input and takes what is there, at most capacity
// bytes; Ok means at least one byte arrived.
SerialStatus ReadSerial(SerialHandle port, std::uint8_t* data, std::size_t capacity, int timeoutMs,
                        std::size_t& received);

// Sends a break once the output written so far has gone out.
SerialStatus SendSerialBreak(SerialHandle port);

void CloseSerialPort(SerialHandle port);

}  // namespace RuDad::Platform
