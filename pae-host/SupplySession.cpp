/*
 * Talks to a DC supply through a VISA library. The constructor opens the resource manager and a
 * session, then reads *IDN? so that IsSimulator can test the identity. Every exchange goes through
 * Query, which sends one line and reads one reply, so each command carries a query or *OPC? to
 * produce an answer. Failures become SupplyError with wording a user can act on, and OpenFailure
 * and ProbeSocket explain refused opens. After a timeout the session is closed, and the next Query
 * opens a fresh one.
 */
#include "pae-host/SupplySession.h"

#include "pae-host/SimulatedLoad.h"
#include "platform/Socket.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace RuDad::PaeHost {

namespace {

const char* const kSimulatorIdentity = "Pae Simulation,DC Supply Simulator,";
constexpr std::size_t kMaxReply = 4096;

std::string Hex(ViStatus status)
{
    char text[16];
    // ViStatus is signed, so the cast prints the negative error codes as their 32-bit pattern.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// The queue's "no error" entry: 0 or +0, with or without its text.
bool IsNoError(const std::string& entry)
{
    // Entries whose first character is outside "+0", such as "-113,..." or "10,...", fail. An
    // empty reply counts as no error.
    const std::size_t digits = entry.find_first_not_of("+0");
    return digits != 0 && (digits == std::string::npos || entry[digits] == ',');
}

// The resource text in its "::"-separated parts.
std::vector<std::string> Parts(const std::string& resource)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    // For example, "TCPIP0::host::5025::SOCKET" splits into TCPIP0, host, 5025 and SOCKET.
    for (std::size_t at; (at = resource.find("::", from)) != std::string::npos; from = at + 2) {
        parts.push_back(resource.substr(from, at - from));
    }
    parts.push_back(resource.substr(from));
    return parts;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// What a plain TCP connection to a socket resource's host and port finds, in words.
std::string ProbeSocket(const std::string& resource, const std::string& library, std::uint32_t timeoutMs)
{
    const std::vector<std::string> parts = Parts(resource);
    std::string host;
    std::string port;
    if (parts.size() >= 4) {
        port = parts[parts.size() - 2];
        host = parts[1];
        // An IPv6 host such as "[::1]" is itself split at "::", so the parts between the first one
        // and the port are joined back together.
        for (std::size_t i = 2; i + 2 < parts.size(); ++i) {
            host += "::" + parts[i];
        }
    }
    if (host.empty() || !AllDigits(port) || std::strtoul(port.c_str(), nullptr, 10) > 65535) {
        return "the VISA library " + library + " finds no instrument at " + resource;
    }
    const std::string where = host + " port " + port;
    Platform::SocketHandle socket = Platform::kInvalidSocket;
    std::string peer;
    // Brackets around an IPv6 host are stripped for the connect. The socket is closed at once,
    // because only the status matters.
    const Platform::SocketStatus status = Platform::ConnectTcp(
        host.front() == '[' ? host.substr(1, host.size() - 2) : host,
        static_cast<std::uint16_t>(std::strtoul(port.c_str(), nullptr, 10)), static_cast<int>(timeoutMs), socket, peer);
    if (socket != Platform::kInvalidSocket) {
        Platform::CloseSocket(socket);
    }
    switch (status) {
    case Platform::SocketStatus::Refused:
        return "connection refused by " + where + ": nothing listens there; is the supply on and the port right?";
    case Platform::SocketStatus::NotFound:
        return "the host name " + host + " is not known";
    case Platform::SocketStatus::TimedOut:
        return "no answer from " + where + " within " + Seconds(timeoutMs) +
               "; is the address right and the supply on?";
    case Platform::SocketStatus::Ok:
        return where + " takes connections, but the VISA library " + library + " does not open " + resource;
    default:
        return "cannot connect to " + where;
    }
}

// Why viOpen refused the resource, in words a user acts on.
std::string OpenFailure(const VisaLibrary& visa, ViSession manager, const std::string& resource, ViStatus status,
                        std::uint32_t timeoutMs)
{
    const std::string& library = visa.File();
    if (status == VI_ERROR_INV_RSRC_NAME) {
        return "\"" + resource + "\" is not a valid VISA resource text (a supply on the network reads "
               "TCPIP0::host::port::SOCKET)";
    }
    if (status == VI_ERROR_TMO) {
        return "no answer from " + resource + " within " + Seconds(timeoutMs) +
               "; is the address right and the supply on?";
    }
    if (status == VI_ERROR_RSRC_BUSY || status == VI_ERROR_RSRC_LOCKED) {
        return resource + " is in use by another program";
    }
    if (status == VI_ERROR_NPERMISSION) {
        return "no permission to open " + resource;
    }
    // Only a resource that was not found is examined further; every other status is reported with
    // its code.
    if (status != VI_ERROR_RSRC_NFOUND) {
        return "the VISA library " + library + " cannot open " + resource + " (status " + Hex(status) + ")";
    }
    ViUInt16 interfaceType = 0;
    ViUInt16 interfaceNumber = 0;
    char resourceClass[256] = {};
    char expanded[256] = {};
    char alias[256] = {};
    // ParseRsrcEx may be missing from the library table, so a null pointer counts as not parsed.
    const bool parsed =
        visa.ParseRsrcEx && visa.ParseRsrcEx(manager, resource.c_str(), &interfaceType, &interfaceNumber,
                                             resourceClass, expanded, alias) >= VI_SUCCESS;
    if (parsed && std::string(resourceClass) == "SOCKET") {
        // The expanded name is used when the library supplies one, so an alias is probed by its
        // real host and port.
        return ProbeSocket(expanded[0] ? expanded : resource, library, timeoutMs);
    }
    std::string text = "the VISA library " + library + " opens no " +
                       (parsed ? std::string(resourceClass) + " resource" : std::string("resource")) + " at " +
                       resource + ": it does not serve that resource class, or no instrument answers there";
    const std::vector<std::string> parts = Parts(resource);
    // A TCPIP resource whose third part is all digits gets the SOCKET form as a hint:
    // "TCPIP0::host::5025::INSTR" gets "TCPIP0::host::5025::SOCKET".
    if (parsed && interfaceType == VI_INTF_TCPIP && parts.size() >= 3 && AllDigits(parts[2])) {
        text += "; for a supply at port " + parts[2] + " write " + parts[0] + "::" + parts[1] + "::" + parts[2] +
                "::SOCKET";
    }
    return text;
}

}  // namespace

std::string Seconds(std::uint32_t milliseconds)
{
    char text[16];
    // For example, 2500 ms reads "2.5 s" and 3000 ms reads "3 s".
    std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
    return text;
}

SupplySession::SupplySession(const VisaLibrary& library, const std::string& resourceText, std::uint32_t timeout)
    : visa(library), resource(resourceText), timeoutMs(timeout)
{
    if (!visa.Usable()) {
        throw SupplyError(visa.Problem());
    }
    ViStatus status = visa.OpenDefaultRM(&manager);
    if (status < VI_SUCCESS) {
        throw SupplyError("the VISA library " + visa.File() + " does not start (status " + Hex(status) + ")");
    }
    try {
        OpenSession();
        identity = Query("*IDN?");
    } catch (...) {
        // The destructor does not run when the constructor throws, so an opened session and the
        // manager are closed here.
        if (session != 0) {
            visa.Close(session);
        }
        visa.Close(manager);
        throw;
    }
}

void SupplySession::OpenSession()
{
    const ViStatus status = visa.Open(manager, resource.c_str(), VI_NULL, timeoutMs, &session);
    if (status < VI_SUCCESS) {
        // A zero session means none is open; Query, the destructor and the constructor's cleanup
        // all rely on this.
        session = 0;
        throw SupplyError(OpenFailure(visa, manager, resource, status, timeoutMs));
    }
    // The open timeout also becomes the I/O timeout. Enabling '\n' as the termination character
    // makes each Read end at the end of a line.
    visa.SetAttribute(session, VI_ATTR_TMO_VALUE, timeoutMs);
    visa.SetAttribute(session, VI_ATTR_TERMCHAR, '\n');
    visa.SetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
}

SupplySession::~SupplySession()
{
    if (session != 0) {
        visa.Close(session);
    }
    visa.Close(manager);
}

void SupplySession::Fail(const std::string& what, ViStatus status)
{
    // Always throws; a timeout also leaves the session closed.
    if (status == VI_ERROR_TMO) {
        // The answer may still come: the device is cleared and the session
        // dropped, so that the next question is asked on a fresh one.
        if (visa.Clear) {
            visa.Clear(session);
        }
        visa.Close(session);
        session = 0;
        throw SupplyError(resource + " did not answer " + what + " within " + Seconds(timeoutMs));
    }
    if (status == VI_ERROR_CONN_LOST) {
        throw SupplyError(resource + " closed the connection at " + what);
    }
    throw SupplyError(resource + ": " + what + " failed (status " + Hex(status) + ")");
}

std::string SupplySession::Query(const std::string& message)
{
    // Reopens a session that Fail closed after a timeout.
    if (session == 0) {
        OpenSession();
    }
    const std::string line = message + "\n";
    ViUInt32 written = 0;
    ViStatus status =
        visa.Write(session, reinterpret_cast<const ViByte*>(line.data()), static_cast<ViUInt32>(line.size()), &written);
    if (status < VI_SUCCESS) {
        Fail(message, status);
    }
    std::string reply;
    // VI_SUCCESS_MAX_CNT means the buffer filled before the newline, so reading goes on. The
    // termination-character status ends the loop, and kMaxReply caps a reply that never ends.
    do {
        ViByte buffer[256];
        ViUInt32 count = 0;
        status = visa.Read(session, buffer, sizeof buffer, &count);
        if (status < VI_SUCCESS) {
            Fail(message, status);
        }
        reply.append(reinterpret_cast<const char*>(buffer), count);
        if (reply.size() > kMaxReply) {
            throw SupplyError(resource + ": the answer to " + message + " has no end");
        }
    } while (status == VI_SUCCESS_MAX_CNT);
    // For example, "0\r\n" becomes "0".
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
        reply.pop_back();
    }
    return reply;
}

bool SupplySession::IsSimulator() const
{
    return identity.rfind(kSimulatorIdentity, 0) == 0;
}

std::vector<std::string> SupplySession::QueuedErrors()
{
    std::vector<std::string> entries;
    // Entries are read until the no-error entry appears or kMaxQueuedErrors entries are collected,
    // so a queue that keeps refilling cannot loop forever.
    for (std::string entry = Query("SYST:ERR?"); !IsNoError(entry); entry = Query("SYST:ERR?")) {
        entries.push_back(entry);
        if (entries.size() == kMaxQueuedErrors) {
            break;
        }
    }
    return entries;
}

unsigned SupplySession::EventStatus()
{
    const std::string reply = Query("*ESR?");
    unsigned value = 0;
    // The whole reply must be an unsigned number: "32" gives 32, while a sign, blanks or trailing
    // text are refused.
    const auto [end, error] = std::from_chars(reply.data(), reply.data() + reply.size(), value);
    if (error != std::errc() || end != reply.data() + reply.size()) {
        throw SupplyError(resource + " answered *ESR? with \"" + reply + "\", not a number");
    }
    return value;
}

void SupplySession::ClearStatus()
{
    // *OPC? gives the otherwise silent *CLS a line to answer.
    Query("*CLS;*OPC?");
}

void SupplySession::DrawCurrent(std::uint32_t output, double amps)
{
    // Sends the simulator's load command on the supply's own session; its *OPC? supplies the reply
    // that Query reads.
    Query(LoadCurrentCommand(output, amps));
}

std::optional<SupplySession::VoltageRange> SupplySession::Range(std::uint32_t output)
{
    std::string reply;
    try {
        // Selects the output, which stays selected afterwards, and asks for both limits. Any
        // failure of the exchange just means no range is known.
        reply = Query("INST:NSEL " + std::to_string(output) + ";VOLT? MIN;VOLT? MAX");
    } catch (const SupplyError&) {
        return std::nullopt;
    }
    const char* const end = reply.data() + reply.size();
    VoltageRange range{};
    // For example, "0.0;30.5" gives 0 to 30.5. A missing ';', trailing text, or a lowest value
    // above the highest gives no range.
    const auto [separator, lowError] = std::from_chars(reply.data(), end, range.lowest);
    if (lowError != std::errc() || separator == end || *separator != ';') {
        return std::nullopt;
    }
    const auto [last, highError] = std::from_chars(separator + 1, end, range.highest);
    if (highError != std::errc() || last != end || range.lowest > range.highest) {
        return std::nullopt;
    }
    return range;
}

void SupplySession::SwitchOff(std::uint32_t output)
{
    const std::string number = std::to_string(output);
    // The selection is read back before anything is switched, so OUTP 0 cannot reach another
    // output. Both "2" and "+2" confirm output 2.
    const std::string selected = Query("INST:NSEL " + number + ";INST:NSEL?");
    if (selected != number && selected != "+" + number) {
        // The refusal is read from the queue, so that it is named here and left to no one else.
        throw SupplyError(resource + " did not select its output " + number + " (INST:NSEL? answered \"" + selected +
                          "\", its error queue \"" + Query("SYST:ERR?") + "\"); no output was switched");
    }
    // OUTP? must answer exactly "0" after OUTP 0.
    const std::string reply = Query("OUTP 0;OUTP?");
    if (reply != "0") {
        throw SupplyError(resource + " did not confirm its output " + std::to_string(output) + " off (answered \"" +
                          reply + "\")");
    }
}

}  // namespace RuDad::PaeHost
