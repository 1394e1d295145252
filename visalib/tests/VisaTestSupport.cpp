/*
 * Test helpers for the VISA library's socket and serial sessions. TcpPeer listens on a loopback
 * port, accepts the one connection the library makes and exchanges raw bytes over it. PtyPeer
 * holds the master side of a pseudo-terminal whose slave path the library opens as a serial port.
 * VisaFixture opens the default resource manager for each test and wraps reads, writes and
 * attribute reads with checks. A socket test must construct the TcpPeer, open a session on its
 * SocketResource and then Accept before it can Send or Receive; OpenConnected does these in that
 * order.
 */
#include "VisaTestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VisaTest {
namespace {

// Bounds each wait of a peer, so a reply that never comes ends the wait and the test fails on a
// comparison instead of hanging.
constexpr int kPeerWaitMs = 2000;

// Loops because write may accept only part of the bytes; a zero or negative result throws. An
// empty string writes nothing, which the time-out tests rely on when they send "".
void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            throw std::runtime_error("peer write failed");
        }
        done += static_cast<std::size_t>(n);
    }
}

// Collects up to count bytes in chunks and returns early with what it has on a poll time-out, a
// read error or end of stream, leaving the caller to compare the result. Reading at most count
// minus what it already has leaves any later bytes for the next Receive.
std::string ReadExactly(int fd, std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kPeerWaitMs) <= 0) {
            break;
        }
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (n <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

// Port 0 is left in the address, so bind takes a free port chosen by the kernel and getsockname
// reports which one. On any failure listener_ becomes -1 and port_ keeps its initial value.
TcpPeer::TcpPeer(bool ipv6) {
    listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        // sockaddr_storage is large enough for either address family, so one buffer serves both
        // branches and getsockname.
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    // The port comes back in network byte order; ntohs turns it into the number used in resource
    // names.
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                       : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// Closes the accepted connection before the listener; both members use -1 to mean closed, so
// nothing is closed twice.
TcpPeer::~TcpPeer() {
    CloseConnection();
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

std::string TcpPeer::SocketResource() const {
    return "TCPIP::127.0.0.1::" + std::to_string(port_) + "::SOCKET";
}

// Waits up to kPeerWaitMs for the library's connect. Called after viOpen, since the connection
// must already be pending.
void TcpPeer::Accept() {
    pollfd entry{listener_, POLLIN, 0};
    ASSERT_GT(::poll(&entry, 1, kPeerWaitMs), 0) << "no connection to accept";
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection_, 0);
}

void TcpPeer::Send(const std::string& bytes) { WriteAll(connection_, bytes); }

std::string TcpPeer::Receive(std::size_t count) { return ReadExactly(connection_, count); }

// True only when the connection turns readable within the wait and read then returns 0, which is
// end of stream; a byte of data or a time-out gives false.
bool TcpPeer::SeesEndOfStream() {
    pollfd entry{connection_, POLLIN, 0};
    char byte;
    return ::poll(&entry, 1, kPeerWaitMs) > 0 && ::read(connection_, &byte, 1) == 0;
}

// Setting -1 after closing makes repeated calls, including the one in the destructor, do nothing.
void TcpPeer::CloseConnection() {
    if (connection_ >= 0) {
        ::close(connection_);
        connection_ = -1;
    }
}

// posix_openpt, grantpt and unlockpt must all succeed before the slave can be opened; ptsname then
// gives the slave's path, which the serial tests build resource names from.
PtyPeer::PtyPeer() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    slavePath_ = ::ptsname(master_);
}

PtyPeer::~PtyPeer() { Close(); }

void PtyPeer::Send(const std::string& bytes) { WriteAll(master_, bytes); }

std::string PtyPeer::Receive(std::size_t count) { return ReadExactly(master_, count); }

// Closing the master is the hang-up that makes the serial session's next read return
// VI_ERROR_CONN_LOST.
void PtyPeer::Close() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void VisaFixture::SetUp() { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }

void VisaFixture::TearDown() {
    if (rm_ != VI_NULL) {
        viClose(rm_);
    }
}

// The buffer holds exactly count bytes; text is cut to the number viRead reports, so bytes
// received before an error or time-out still reach the test.
ViStatus VisaFixture::ReadText(ViSession session, ViUInt32 count, std::string& text) {
    std::string buffer(count, '\0');
    ViUInt32 got = 0;
    const ViStatus status = viRead(session, reinterpret_cast<ViPBuf>(buffer.data()), count, &got);
    text = buffer.substr(0, got);
    return status;
}

ViStatus VisaFixture::WriteText(ViSession session, const std::string& text) {
    ViUInt32 written = 0;
    const ViStatus status =
        viWrite(session, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &written);
    // The written count is checked only on success; on failure the comparison is of the value with
    // itself.
    EXPECT_EQ(written, status == VI_SUCCESS ? text.size() : written);
    return status;
}

// Opens first and accepts second, because the library's connect is what puts a connection on the
// listener.
ViSession VisaFixture::OpenConnected(TcpPeer& peer) {
    ViSession session = VI_NULL;
    EXPECT_EQ(viOpen(rm_, peer.SocketResource().c_str(), VI_NULL, 100, &session), VI_SUCCESS);
    peer.Accept();
    return session;
}

ViUInt32 VisaFixture::GetUInt32(ViObject object, ViAttr attribute) {
    // Starts from a sentinel, so an attribute read that writes nothing shows up as a wrong value.
    ViUInt32 value = 0xDEADBEEF;
    EXPECT_EQ(viGetAttribute(object, attribute, &value), VI_SUCCESS) << std::hex << attribute;
    return value;
}

ViUInt16 VisaFixture::GetUInt16(ViObject object, ViAttr attribute) {
    // The library writes exactly two bytes; the guard bytes after them must survive.
    ViUInt16 value[2] = {0xBEEF, 0xBEEF};
    EXPECT_EQ(viGetAttribute(object, attribute, value), VI_SUCCESS) << std::hex << attribute;
    EXPECT_EQ(value[1], 0xBEEF);
    return value[0];
}

// Zero-filled, so the result ends at the first NUL the library writes, or is empty if it writes
// nothing.
std::string VisaFixture::GetText(ViObject object, ViAttr attribute) {
    char text[256] = {};
    EXPECT_EQ(viGetAttribute(object, attribute, text), VI_SUCCESS) << std::hex << attribute;
    return text;
}

// Truncates the elapsed time to whole milliseconds.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace VisaTest
