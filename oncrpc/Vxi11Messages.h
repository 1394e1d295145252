// The VXI-11 core channel (program 0x0607AF version 1) and interrupt channel
// (program 0x0607B1): their procedures, flags, error codes and the XDR form of
// the arguments and results that the VISA library and the simulated supply exchange.
#pragma once

#include "OncRpc.h"

#include <cstdint>
#include <string>

namespace RuDad::Vxi11 {

inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kAbortProgram = 0x0607B0;
// The interrupt channel's server is the client's: the device calls it.
inline constexpr std::uint32_t kInterruptProgram = 0x0607B1;
inline constexpr std::uint32_t kVersion = 1;

enum Procedure : std::uint32_t {
    kDeviceAbort = 1,  // abort channel
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDoCmd = 22,
    kDestroyLink = 23,
    kCreateInterruptChannel = 25,
    kDestroyInterruptChannel = 26,
    kDeviceIntrSrq = 30,  // interrupt channel
};

// Device_AddrFamily of create_intr_chan.
inline constexpr std::int32_t kFamilyTcp = 0;
// Longest handle device_enable_srq passes and device_intr_srq returns.
inline constexpr std::size_t kMaxSrqHandle = 40;

// Device_Flags bits.
inline constexpr std::int32_t kFlagWaitLock = 0x01;
inline constexpr std::int32_t kFlagEnd = 0x08;
inline constexpr std::int32_t kFlagTermCharSet = 0x80;

// The reasons a device_read ended.
inline constexpr std::int32_t kReasonRequestCount = 0x01;
inline constexpr std::int32_t kReasonTermChar = 0x02;
inline constexpr std::int32_t kReasonEnd = 0x04;

enum ErrorCode : std::int32_t {
    kNoError = 0,
    kSyntaxError = 1,
    kDeviceNotAccessible = 3,
    kInvalidLink = 4,
    kParameterError = 5,
    kChannelNotEstablished = 6,
    kOperationNotSupported = 8,
    kOutOfResources = 9,
    kDeviceLocked = 11,
    kNoLockHeld = 12,
    kIoTimeout = 15,
    kIoError = 17,
    kInvalidAddress = 21,
    kAbort = 23,
    kChannelAlreadyEstablished = 29,
};

// Longest device name and data item either side accepts.
inline constexpr std::size_t kMaxDeviceName = 256;
inline constexpr std::size_t kMaxData = 1 << 20;

struct CreateLinkParms {
    std::int32_t clientId = 0;
    bool lockDevice = false;
    std::uint32_t lockTimeout = 0;
    std::string device;
};
struct CreateLinkResp {
    std::int32_t error = kNoError;
    std::int32_t link = 0;
    std::uint32_t abortPort = 0;
    std::uint32_t maxRecvSize = 0;
};
struct WriteParms {
    std::int32_t link = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    std::span<const std::uint8_t> data;
};
struct WriteResp {
    std::int32_t error = kNoError;
    std::uint32_t size = 0;
};
struct ReadParms {
    std::int32_t link = 0;
    std::uint32_t requestSize = 0;
    std::uint32_t ioTimeout = 0;
    std::uint32_t lockTimeout = 0;
    std::int32_t flags = 0;
    std::uint8_t termChar = 0;
};
struct ReadResp {
    std::int32_t error = kNoError;
    std::int32_t reason = 0;
    std::span<const std::uint8_t> data;
};
// Device_GenericParms: readstb, trigger, clear, remote, local.
struct GenericParms {
    std::int32_t link = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout = 0;
    std::uint32_t ioTimeout = 0;
};
struct LockParms {
    std::int32_t link = 0;
    std::int32_t flags = 0;
    std::uint32_t lockTimeout = 0;
};
// Device_Error: the results of trigger, clear, remote, local, lock, unlock, destroy_link.
struct DeviceError {
    std::int32_t error = kNoError;
};
struct ReadStbResp {
    std::int32_t error = kNoError;
    std::uint8_t stb = 0;
};

// Device_RemoteFunc: where the device calls the client's interrupt server.
struct RemoteFunc {
    std::uint32_t hostAddress = 0;  // IPv4, host order
    std::uint32_t hostPort = 0;
    std::uint32_t program = kInterruptProgram;
    std::uint32_t version = kVersion;
    std::int32_t family = kFamilyTcp;
};
struct EnableSrqParms {
    std::int32_t link = 0;
    bool enable = false;
    std::span<const std::uint8_t> handle;
};
// Device_SrqParms of device_intr_srq.
struct SrqParms {
    std::span<const std::uint8_t> handle;
};

using OncRpc::XdrReader;
using OncRpc::XdrWriter;

void Write(XdrWriter& w, const CreateLinkParms& m);
void Write(XdrWriter& w, const CreateLinkResp& m);
void Write(XdrWriter& w, const WriteParms& m);
void Write(XdrWriter& w, const WriteResp& m);
void Write(XdrWriter& w, const ReadParms& m);
void Write(XdrWriter& w, const ReadResp& m);
void Write(XdrWriter& w, const GenericParms& m);
void Write(XdrWriter& w, const LockParms& m);
void Write(XdrWriter& w, const ReadStbResp& m);
void Write(XdrWriter& w, const DeviceError& m);
void Write(XdrWriter& w, const RemoteFunc& m);
void Write(XdrWriter& w, const EnableSrqParms& m);
void Write(XdrWriter& w, const SrqParms& m);

// Each read leaves the reader failed when the message is short or malformed.
// The data of WriteParms and ReadResp, and the handles, view the reader's buffer.
void Read(XdrReader& r, CreateLinkParms& m);
void Read(XdrReader& r, CreateLinkResp& m);
void Read(XdrReader& r, WriteParms& m);
void Read(XdrReader& r, WriteResp& m);
void Read(XdrReader& r, ReadParms& m);
void Read(XdrReader& r, ReadResp& m);
void Read(XdrReader& r, GenericParms& m);
void Read(XdrReader& r, LockParms& m);
void Read(XdrReader& r, ReadStbResp& m);
void Read(XdrReader& r, DeviceError& m);
void Read(XdrReader& r, RemoteFunc& m);
void Read(XdrReader& r, EnableSrqParms& m);
void Read(XdrReader& r, SrqParms& m);

}  // namespace RuDad::Vxi11
