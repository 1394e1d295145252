#include "platform/SerialPort.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace RuDad::Platform {
namespace {

// How long a break lasts, as long as a POSIX tcsendbreak gives at the least.
constexpr DWORD kBreakMs = 250;

// The DCB parity of each SerialParity.
constexpr std::array<BYTE, 5> kParities{NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY};

HANDLE HandleOf(SerialHandle port) { return reinterpret_cast<HANDLE>(port); }

// A pause in the input this long after a byte ends a read.
constexpr DWORD kReadPauseMs = 1;

// A read that returns soon after input arrives, or after timeoutMs with none; a
// time-out of 0 takes only what is there already. A read ends on a pause in the
// input rather than on the first byte, since the "return on any byte" setting
// (MAXDWORD, MAXDWORD, time-out) is not honoured everywhere: Wine waits for the
// whole time-out with it.
bool ArmRead(HANDLE handle, int timeoutMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = timeoutMs == 0 ? MAXDWORD : kReadPauseMs;
    timeouts.ReadTotalTimeoutConstant = timeoutMs < 0 ? 0 : static_cast<DWORD>(timeoutMs);
    return SetCommTimeouts(handle, &timeouts) != 0;
}

// A write that gives up after timeoutMs. A write time-out of 0 means no limit to
// Windows, so it waits without limit when asked and at least a millisecond otherwise.
bool ArmWrite(HANDLE handle, int timeoutMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = timeoutMs < 0 ? 0 : std::max<DWORD>(static_cast<DWORD>(timeoutMs), 1);
    return SetCommTimeouts(handle, &timeouts) != 0;
}

SerialStatus TransferFailure() {
    const DWORD error = GetLastError();
    return error == ERROR_OPERATION_ABORTED || error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED
               ? SerialStatus::Closed
               : SerialStatus::Failed;
}

std::wstring Widened(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

std::string DefaultSerialDevice(unsigned portNumber) {
    return portNumber == 0 ? std::string() : "\\\\.\\COM" + std::to_string(portNumber);
}

// "COM12" names a port only in the device namespace, so a bare name is looked up there.
SerialStatus OpenSerialPort(const std::string& device, SerialHandle& port) {
    const std::string path = device.starts_with("\\\\") ? device : "\\\\.\\" + device;
    const HANDLE handle =
        CreateFileW(Widened(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_ACCESS_DENIED:  // what a port held by another program answers
        case ERROR_SHARING_VIOLATION: return SerialStatus::Busy;
        default: return SerialStatus::NotFound;
        }
    }
    DCB state{};
    state.DCBlength = sizeof state;
    if (GetCommState(handle, &state) == 0) {
        CloseHandle(handle);
        return SerialStatus::NotFound;
    }
    port = reinterpret_cast<SerialHandle>(handle);
    return SerialStatus::Ok;
}

SerialStatus ConfigureSerialPort(SerialHandle port, const SerialSettings& wanted) {
    DCB state{};
    state.DCBlength = sizeof state;
    if (GetCommState(HandleOf(port), &state) == 0) {
        return SerialStatus::Failed;
    }
    state.BaudRate = wanted.baudRate;
    state.ByteSize = static_cast<BYTE>(wanted.dataBits);
    state.Parity = kParities[static_cast<std::size_t>(wanted.parity)];
    state.StopBits = wanted.twoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = wanted.parity != SerialParity::None;
    state.fOutxCtsFlow = wanted.rtsCts;
    state.fRtsControl = wanted.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fDsrSensitivity = FALSE;
    state.fOutX = wanted.xonXoff;
    state.fInX = wanted.xonXoff;
    state.XonChar = 0x11;
    state.XoffChar = 0x13;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fAbortOnError = FALSE;
    return SetCommState(HandleOf(port), &state) != 0 ? SerialStatus::Ok : SerialStatus::Unsupported;
}

SerialStatus WriteSerial(SerialHandle port, const std::uint8_t* data, std::size_t length, int timeoutMs,
                         std::size_t& sent) {
    const HANDLE handle = HandleOf(port);
    sent = 0;
    if (length > 0 && !ArmWrite(handle, timeoutMs)) {
        return SerialStatus::Failed;
    }
    while (sent < length) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length - sent, MAXDWORD));
        DWORD written = 0;
        const BOOL done = WriteFile(handle, data + sent, chunk, &written, nullptr);
        sent += written;
        if (done == 0) {
            return TransferFailure();
        }
        if (written < chunk) {
            return SerialStatus::TimedOut;
        }
    }
    return SerialStatus::Ok;
}

SerialStatus ReadSerial(SerialHandle port, std::uint8_t* data, std::size_t capacity, int timeoutMs,
                        std::size_t& received) {
    const HANDLE handle = HandleOf(port);
    received = 0;
    if (!ArmRead(handle, timeoutMs)) {
        return SerialStatus::Failed;
    }
    DWORD got = 0;
    if (ReadFile(handle, data, static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD)), &got, nullptr) == 0) {
        return TransferFailure();
    }
    received = got;
    return got > 0 ? SerialStatus::Ok : SerialStatus::TimedOut;
}

SerialStatus SendSerialBreak(SerialHandle port) {
    const HANDLE handle = HandleOf(port);
    if (FlushFileBuffers(handle) == 0 || SetCommBreak(handle) == 0) {
        return SerialStatus::Failed;
    }
    Sleep(kBreakMs);
    return ClearCommBreak(handle) != 0 ? SerialStatus::Ok : SerialStatus::Failed;
}

void CloseSerialPort(SerialHandle port) { CloseHandle(HandleOf(port)); }

}  // namespace RuDad::Platform
