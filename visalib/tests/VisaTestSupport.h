// Shared pieces of the VISA library tests: a default resource manager per test,
// a loopback TCP peer and a pseudo-terminal peer.
#pragma once

#include "visa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace VisaTest {

// A listening socket on 127.0.0.1 (or ::1); the library connects, the test accepts
// the connection and plays the instrument on it.
class TcpPeer {
public:
    explicit TcpPeer(bool ipv6 = false);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    // "TCPIP::127.0.0.1::<port>::SOCKET" for this peer.
    std::string SocketResource() const;
    bool Ready() const { return listener_ >= 0; }
    // Accepts the pending connection; the library's viOpen has already queued it.
    void Accept();
    void Send(const std::string& bytes);
    // Receives exactly count bytes, waiting up to two seconds.
    std::string Receive(std::size_t count);
    // True when the library closed its end (the peer sees end of file).
    bool SeesEndOfStream();
    void CloseConnection();

private:
    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

// The master side of a pseudo-terminal; the library opens the slave as a serial port.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    void Send(const std::string& bytes);
    std::string Receive(std::size_t count);
    void Close();

private:
    int master_ = -1;
    std::string slavePath_;
};

// Opens the default resource manager for each test and closes it afterwards.
class VisaFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Reads up to count bytes; the text read goes to text.
    ViStatus ReadText(ViSession session, ViUInt32 count, std::string& text);
    ViStatus WriteText(ViSession session, const std::string& text);
    // Opens a session to the peer and accepts its connection there.
    ViSession OpenConnected(TcpPeer& peer);
    ViUInt32 GetUInt32(ViObject object, ViAttr attribute);
    ViUInt16 GetUInt16(ViObject object, ViAttr attribute);
    std::string GetText(ViObject object, ViAttr attribute);

    ViSession rm_ = VI_NULL;
};

using Clock = std::chrono::steady_clock;
long long MillisecondsSince(Clock::time_point start);

}  // namespace VisaTest
