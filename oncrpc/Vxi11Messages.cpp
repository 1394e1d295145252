/*
 * Encodes and decodes each VXI-11 argument and result structure as XDR, with one Write and one
 * Read overload per struct. Each pair walks the fields in the same order, so a Read consumes
 * exactly the bytes its Write produced and the next message starts right after it. Reads take
 * fields one at a time and never check Ok() themselves: once the reader fails, the remaining
 * fields come out zero or empty, and the caller checks Ok() once after the whole message. Opaque
 * data, device data and handles are read as spans into the reader's buffer, so that buffer must
 * outlive the struct.
 */
#include "Vxi11Messages.h"

namespace RuDad::Vxi11 {

void Write(XdrWriter& w, const CreateLinkParms& m) {
    // Field order here is the wire order and must match Read(CreateLinkParms) field by field;
    // swapping two U32 fields would still decode without failing, only into the wrong members.
    w.I32(m.clientId).Bool(m.lockDevice).U32(m.lockTimeout).String(m.device);
}
void Write(XdrWriter& w, const CreateLinkResp& m) { w.I32(m.error).I32(m.link).U32(m.abortPort).U32(m.maxRecvSize); }
void Write(XdrWriter& w, const WriteParms& m) {
    // Here ioTimeout precedes lockTimeout, while GenericParms puts flags first and ioTimeout last,
    // so each struct's order must be kept exactly as its Read has it.
    w.I32(m.link).U32(m.ioTimeout).U32(m.lockTimeout).I32(m.flags).Opaque(m.data);
}
void Write(XdrWriter& w, const WriteResp& m) { w.I32(m.error).U32(m.size); }
void Write(XdrWriter& w, const ReadParms& m) {
    // termChar goes out as a full 4-byte signed integer although only 8 bits are stored; for
    // example '\n' is sent as 00 00 00 0A.
    w.I32(m.link).U32(m.requestSize).U32(m.ioTimeout).U32(m.lockTimeout).I32(m.flags).I32(m.termChar);
}
void Write(XdrWriter& w, const ReadResp& m) { w.I32(m.error).I32(m.reason).Opaque(m.data); }
void Write(XdrWriter& w, const GenericParms& m) { w.I32(m.link).I32(m.flags).U32(m.lockTimeout).U32(m.ioTimeout); }
void Write(XdrWriter& w, const LockParms& m) { w.I32(m.link).I32(m.flags).U32(m.lockTimeout); }
void Write(XdrWriter& w, const ReadStbResp& m) { w.I32(m.error).U32(m.stb); }
void Write(XdrWriter& w, const DeviceError& m) { w.I32(m.error); }
void Write(XdrWriter& w, const RemoteFunc& m) {
    w.U32(m.hostAddress).U32(m.hostPort).U32(m.program).U32(m.version).I32(m.family);
}
void Write(XdrWriter& w, const EnableSrqParms& m) { w.I32(m.link).Bool(m.enable).Opaque(m.handle); }
void Write(XdrWriter& w, const SrqParms& m) { w.Opaque(m.handle); }

void Read(XdrReader& r, CreateLinkParms& m) {
    m.clientId = r.I32();
    m.lockDevice = r.Bool();
    m.lockTimeout = r.U32();
    // A device name over kMaxDeviceName (256) bytes fails the reader rather than being truncated.
    m.device = r.String(kMaxDeviceName);
}
void Read(XdrReader& r, CreateLinkResp& m) {
    m.error = r.I32();
    m.link = r.I32();
    m.abortPort = r.U32();
    m.maxRecvSize = r.U32();
}
void Read(XdrReader& r, WriteParms& m) {
    m.link = r.I32();
    m.ioTimeout = r.U32();
    m.lockTimeout = r.U32();
    m.flags = r.I32();
    // Data is capped at kMaxData, 1 << 20 = 1048576 bytes; the span points into the reader's
    // buffer, not a copy.
    m.data = r.Opaque(kMaxData);
}
void Read(XdrReader& r, WriteResp& m) {
    m.error = r.I32();
    m.size = r.U32();
}
void Read(XdrReader& r, ReadParms& m) {
    m.link = r.I32();
    m.requestSize = r.U32();
    m.ioTimeout = r.U32();
    m.lockTimeout = r.U32();
    m.flags = r.I32();
    // Only the low 8 bits of the received integer are kept, so 0x10A would read back as 0x0A.
    m.termChar = static_cast<std::uint8_t>(r.I32());
}
void Read(XdrReader& r, ReadResp& m) {
    m.error = r.I32();
    m.reason = r.I32();
    m.data = r.Opaque(kMaxData);
}
void Read(XdrReader& r, GenericParms& m) {
    m.link = r.I32();
    m.flags = r.I32();
    m.lockTimeout = r.U32();
    m.ioTimeout = r.U32();
}
void Read(XdrReader& r, LockParms& m) {
    m.link = r.I32();
    m.flags = r.I32();
    m.lockTimeout = r.U32();
}
void Read(XdrReader& r, ReadStbResp& m) {
    m.error = r.I32();
    // The status byte arrives as a 4-byte unsigned value and is cut to 8 bits, so 0x150 would read
    // back as 0x50.
    m.stb = static_cast<std::uint8_t>(r.U32());
}

void Read(XdrReader& r, DeviceError& m) { m.error = r.I32(); }
void Read(XdrReader& r, RemoteFunc& m) {
    m.hostAddress = r.U32();
    m.hostPort = r.U32();
    m.program = r.U32();
    m.version = r.U32();
    m.family = r.I32();
}
void Read(XdrReader& r, EnableSrqParms& m) {
    m.link = r.I32();
    m.enable = r.Bool();
    // Handles are limited to kMaxSrqHandle (40) bytes and, like the data fields, view the reader's
    // buffer.
    m.handle = r.Opaque(kMaxSrqHandle);
}
void Read(XdrReader& r, SrqParms& m) { m.handle = r.Opaque(kMaxSrqHandle); }

}  // namespace RuDad::Vxi11
