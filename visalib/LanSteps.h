// The steps the LAN instrument transports (VXI-11, HiSLIP) take alike: how long
// to wait for a reply or an open, the status of a failed open, and whole
// messages out and pieces in on a connection that a cut-short message ruins.
#pragma once

#include "Deadline.h"
#include "platform/Socket.h"
#include "platform/SocketSteps.h"
#include "visa.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace RuDad::Visa::LanSteps {

using Platform::SocketStatus;

// A device answers when the operation's time-out ends; its reply may take this much longer to come.
inline constexpr int kReplyGraceMs = 1000;

inline int ReplyWaitMs(int remainingMs) {
    return remainingMs == Platform::kWaitForever || remainingMs > INT32_MAX - kReplyGraceMs
               ? Platform::kWaitForever
               : remainingMs + kReplyGraceMs;
}

// How long each step of an open waits: the open time-out, but never less than a
// reply takes to come, as callers commonly open with a time-out of 0 and a LAN
// instrument must still be reached.
inline int OpenWaitMs(const Deadline& deadline) {
    const int remainingMs = deadline.RemainingMs();
    return remainingMs == Platform::kWaitForever ? Platform::kWaitForever : std::max(remainingMs, kReplyGraceMs);
}

inline ViStatus OpenStatus(SocketStatus status) {
    return status == SocketStatus::TimedOut ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
}

// A call that failed while opening: a time-out stays one, anything else finds no resource.
inline ViStatus OpenStatus(ViStatus status) { return status == VI_ERROR_TMO ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND; }

// Sends a whole message; one cut short leaves the stream out of step for good (lost).
inline ViStatus SendWhole(Platform::SocketHandle socket, std::span<const std::uint8_t> message, int waitMs,
                          bool& lost) {
    std::size_t sent = 0;
    const SocketStatus status = Platform::SendAll(socket, message.data(), message.size(), waitMs, sent);
    if (status == SocketStatus::Ok) {
        return VI_SUCCESS;
    }
    lost = true;
    return status == SocketStatus::TimedOut ? VI_ERROR_TMO : VI_ERROR_CONN_LOST;
}

// Waits for what the peer sends next, until waitMs after start, and hands it to feed.
template <typename Feed>
ViStatus ReceiveInto(Platform::SocketHandle socket, int waitMs, Platform::SocketSteps::Clock::time_point start,
                     bool& lost, Feed feed) {
    std::uint8_t buffer[16384];
    std::size_t received = 0;
    const SocketStatus status = Platform::ReceiveSome(socket, buffer, sizeof buffer,
                                                      Platform::SocketSteps::RemainingMs(waitMs, start), received);
    if (status == SocketStatus::TimedOut) {
        return VI_ERROR_TMO;
    }
    if (status != SocketStatus::Ok) {
        lost = true;
        return VI_ERROR_CONN_LOST;
    }
    feed(std::span<const std::uint8_t>(buffer, received));
    return VI_SUCCESS;
}

}  // namespace RuDad::Visa::LanSteps
