// The least a VXI-11 client can do to make the measurement exchange: the calls
// encoded once, each sent with its record mark in one send, each reply read by
// its record mark into a fixed buffer. The yardstick for the exchanges made
// through the VISA library's TCPIP INSTR resources.
#pragma once

#include "OncRpc.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace RuDad::PaeBench {

class RawVxi11Client {
public:
    // Finds the core channel through the port mapper of 127.0.0.1 and creates
    // a link to device "inst0"; throws when either fails.
    RawVxi11Client();
    ~RawVxi11Client();
    RawVxi11Client(const RawVxi11Client&) = delete;
    RawVxi11Client& operator=(const RawVxi11Client&) = delete;

    // The device_write call of `message` (with its line feed) with END, as a
    // VISA write sends it, encoded and framed once.
    OncRpc::Bytes WriteCall(std::string_view message) const;
    // Makes a call WriteCall encoded.
    void Write(std::span<const std::uint8_t> writeCall);
    // device_read up to END, as a VISA read asks for it; the reply's data.
    std::span<const std::uint8_t> Read();

private:
    // A call of the link encoded with its record mark; the transaction id stays
    // the same, as the calls are made one at a time.
    OncRpc::Bytes Framed(std::uint32_t procedure, const OncRpc::XdrWriter& arguments) const;
    // Sends a framed call and reads the reply's record; the results that follow its header.
    OncRpc::XdrReader Call(std::span<const std::uint8_t> framed);
    void ReceiveExactly(std::uint8_t* data, std::size_t count);

    int socket = -1;
    std::int32_t link = 0;
    OncRpc::Bytes readCall;
    std::uint8_t reply[8192];
};

}  // namespace RuDad::PaeBench
