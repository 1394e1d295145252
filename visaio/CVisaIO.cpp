#include "visaio/CVisaIO.h"

#include "visaio/CVisaParams.h"
#include "visaio/IoErrorCodes.h"
#include "visaio/TraceSink.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale>

namespace RuDad::PowerAddedEfficiency {

namespace {

// Whether the I/O object is alive. Constant-initialised, so connection objects
// that end after it at module unload can still ask.
constinit bool ioObjectAlive = false;

constexpr std::uint32_t kSessionTimeoutMs = 3000;
constexpr std::uint32_t kOpenTimeoutMs = 100;
constexpr std::string_view kCompletionQuery = "*OPC?";
constexpr ViAttrState kLineFeed = 0x0A;
constexpr std::uint32_t kNoReport = 1;

constexpr std::uint16_t kStbErrorQueue = 4;
constexpr std::uint16_t kStbMessageAvailable = 16;
constexpr std::uint16_t kStbEventSummary = 32;

struct EventStatusBit {
    std::uint16_t mask;
    std::int32_t code;
};

// Examined, and reported, in this order; the first set bit gives the result.
constexpr EventStatusBit kEventStatusBits[] = {
    {32, kIoCommandError},
    {8, kIoDeviceError},
    {16, kIoExecutionError},
    {4, kIoQueryError},
};

// SCPI error numbers by class, each mapped onto the code of the class's event
// status bit. Positive numbers are the instrument's own errors;
// other negative numbers (-500 power on, -800 operation complete) are events.
struct ErrorClass {
    long lowest;
    long highest;
    std::int32_t code;
};

constexpr ErrorClass kErrorClasses[] = {
    {-199, -100, kIoCommandError},
    {-299, -200, kIoExecutionError},
    {-399, -300, kIoDeviceError},
    {-499, -400, kIoQueryError},
    {1, LONG_MAX, kIoDeviceError},  // the instrument's own
};

// The decimal number a reply begins with (optional blanks, sign, digits); 0
// when it begins with none.
long LeadingInteger(const std::string& reply)
{
    return std::strtol(reply.c_str(), nullptr, 10);
}

bool IsReportable(std::uint32_t reportMode, std::int32_t code)
{
    return code != kIoSuccess && code != kIoListInterrupted && reportMode != kNoReport;
}

// A command text ends at a first NUL.
std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// Calls visit(piece, isLast) for each piece of the text, each ending at the
// next ";" or at the end of the text: pieces may be empty, but a ";" that ends
// the text starts none.
template <typename Visit>
void ForEachPiece(std::string_view text, Visit&& visit)
{
    if (text.empty()) {
        return;
    }
    if (text.back() == ';') {
        text.remove_suffix(1);
    }
    for (std::size_t end = text.find(';'); end != std::string_view::npos; end = text.find(';')) {
        visit(text.substr(0, end), false);
        text.remove_prefix(end + 1);
    }
    visit(text, true);
}

// The result of a command's pieces: the last exchange's, unless an earlier
// piece failed, since the last reply may then answer a different setting than
// the caller asked for. 150 when no piece was sent.
class PiecesResult {
public:
    void Add(std::int32_t code)
    {
        last = code;
        if (firstFailure == kIoSuccess) {
            firstFailure = code;
        }
    }
    std::int32_t Code() const { return last == kIoSuccess ? firstFailure : last; }

private:
    std::int32_t last = kIoInvalidPointer;
    std::int32_t firstFailure = kIoSuccess;
};

std::string_view ResourceOf(const CVisaParams* params)
{
    return params != nullptr ? std::string_view(params->ResourceName()) : std::string_view();
}

// After these the connection may still carry data of the failed exchange (a
// late or unread reply), or be gone altogether.
bool LeavesConnectionUnusable(std::int32_t code)
{
    return code == kIoTimeout || code == kIoConnectionLost || code == kIoMaxCount;
}

}  // namespace

CVisaIO& CVisaIO::GetInstance()
{
    static CVisaIO instance;
    return instance;
}

bool CVisaIO::Exists()
{
    return ioObjectAlive;
}

CVisaIO::CVisaIO()
{
    ioObjectAlive = true;
    Initialize();
}

CVisaIO::~CVisaIO()
{
    // Closing the resource manager closes every session opened through it.
    if (initialized && resourceManager != 0) {
        try {
            stub.viClose(resourceManager);
        } catch (...) {
            resourceManager = 0;
        }
    }
    initialized = false;
    ioObjectAlive = false;
}

std::int32_t CVisaIO::Initialize()
{
    // A failed initialisation is never retried: the library is looked for once.
    if (initialized || libraryLoadTried) {
        return kIoSuccess;
    }
    std::lock_guard<std::mutex> guard(lock);
    try {
        libraryLoadTried = true;
        if (stub.Load() != 0) {
            initialized = false;
            return kIoSuccess;
        }
        const ViStatus status = stub.viOpenDefaultRM(&resourceManager);
        if (status != VI_SUCCESS && resourceManager != 0) {
            stub.viClose(resourceManager);
            resourceManager = 0;
        }
        initialized = status == VI_SUCCESS;
    } catch (...) {
        return kIoException;
    }
    return kIoSuccess;
}

std::int32_t CVisaIO::OpenSession(CVisaParams* params, std::uint32_t reportMode)
{
    if (!initialized) {
        return kIoNotInitialized;
    }
    std::int32_t code = kIoInvalidPointer;
    if (params != nullptr) {
        if (params->session != 0) {
            code = kIoSuccess;
        } else {
            try {
                const ViStatus status = OpenResource(resourceManager, params->resourceName, params->session);
                if (status == VI_SUCCESS) {
                    stub.viSetAttribute(params->session, VI_ATTR_TMO_VALUE, kSessionTimeoutMs);
                } else if (params->session != 0) {
                    // A handle returned together with a failure is not left half open.
                    stub.viClose(params->session);
                    params->session = 0;
                }
                code = ToErrorCode(status);
            } catch (...) {
                code = kIoException;
            }
        }
    }
    ReportError(ResourceOf(params), "OpenSession()", reportMode, code);
    return code;
}

ViStatus CVisaIO::OpenResource(ViSession manager, const std::string& resourceName, ViSession& session)
{
    ViStatus status = stub.viOpen(manager, resourceName.c_str(), VI_NULL, kOpenTimeoutMs, &session);
    if (status == VI_SUCCESS && IsSocketResource(resourceName)) {
        // A raw socket knows no message end of its own: replies end at the terminator.
        status = stub.viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE);
        if (status == VI_SUCCESS) {
            status = stub.viSetAttribute(session, VI_ATTR_IO_PROT, VI_PROT_4882_STRS);
        }
    }
    stub.viSetAttribute(session, VI_ATTR_TERMCHAR, kLineFeed);
    return status;
}

bool CVisaIO::IsSocketResource(const std::string& resourceName)
{
    const std::locale locale;
    std::string upper = resourceName;
    for (char& c : upper) {
        c = std::toupper(c, locale);
    }
    return upper.find("::SOCKET") != std::string::npos;
}

std::int32_t CVisaIO::CloseSession(CVisaParams* params, std::uint32_t reportMode)
{
    if (!initialized) {
        return kIoNotInitialized;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (params == nullptr || params->session == 0) {
        return kIoInvalidPointer;
    }
    try {
        stub.viClose(params->session);
        params->session = 0;
    } catch (...) {
        ReportError(params->resourceName, "CloseSession()", reportMode, kIoException);
        return kIoException;
    }
    return kIoSuccess;
}

std::int32_t CVisaIO::ToErrorCode(ViStatus status)
{
    return PowerAddedEfficiency::ToErrorCode(status);
}

std::vector<std::string> CVisaIO::SplitCommands(const std::string& text)
{
    std::vector<std::string> pieces;
    ForEachPiece(text, [&](std::string_view piece, bool) { pieces.emplace_back(piece); });
    return pieces;
}

// A failed piece does not stop the later ones: the completion query is still sent.
std::int32_t CVisaIO::DeviceOutput(CVisaParams* params, std::string_view command, std::uint32_t reportMode,
                                   std::uint32_t waitTime)
{
    try {
        const std::string_view text = UpToNul(command);
        if (text.empty()) {
            return kIoInvalidPointer;
        }
        PiecesResult result;
        ForEachPiece(text, [&](std::string_view piece, bool) {
            if (!piece.empty()) {
                result.Add(SendCommand(params, piece, reportMode));
            }
        });
        result.Add(CompletionExchange(params, kCompletionQuery, reportMode, waitTime));
        return FinishPieces(params, result.Code());
    } catch (...) {
        return kIoException;
    }
}

// Every piece but the last is sent as a command; the last, unless empty, is the query.
std::int32_t CVisaIO::SendAndQuery(CVisaParams* params, std::string_view command, std::string& reply,
                                   std::uint32_t reportMode)
{
    try {
        const std::string_view text = UpToNul(command);
        if (text.empty()) {
            return kIoInvalidPointer;
        }
        PiecesResult result;
        ForEachPiece(text, [&](std::string_view piece, bool last) {
            if (!piece.empty()) {
                result.Add(last ? QueryExchange(params, piece, reply, reportMode)
                                : SendCommand(params, piece, reportMode));
            }
        });
        return FinishPieces(params, result.Code());
    } catch (...) {
        return kIoException;
    }
}

std::int32_t CVisaIO::FinishPieces(CVisaParams* params, std::int32_t result)
{
    // A late or unread reply would otherwise answer the next query on this
    // session; a fresh session starts clean and also recovers a dropped link.
    if (LeavesConnectionUnusable(result)) {
        CloseSession(params, kNoReport);
    }
    return result;
}

std::int32_t CVisaIO::RefuseExchange(const CVisaParams* params, const char* context, std::uint32_t reportMode)
{
    if (!initialized) {
        return kIoNotInitialized;
    }
    if (params == nullptr) {
        ReportError({}, context, reportMode, kIoInvalidPointer);
        return kIoInvalidPointer;
    }
    return kIoSuccess;
}

std::int32_t CVisaIO::CompletionExchange(CVisaParams* params, std::string_view piece, std::uint32_t reportMode,
                                         std::uint32_t waitTime)
{
    if (const std::int32_t refusal = RefuseExchange(params, "DeviceOutput()", reportMode); refusal != kIoSuccess) {
        return refusal;
    }
    try {
        std::int32_t code = OpenSession(params, reportMode);
        if (code != kIoSuccess) {
            return code;
        }
        code = ToErrorCode(WriteMessage(params, piece));
        if (code == kIoSuccess) {
            // Only that an answer arrived in time counts, not what it says.
            std::string answer;
            code = waitTime <= kSessionTimeoutMs ? DeviceInput(params, answer, reportMode)
                                                 : DeviceInput(params, answer, reportMode, waitTime);
        }
        ReportError(params->resourceName, piece, reportMode, code);
        const std::int32_t instrumentError = DetectError(params, piece, reportMode);
        return code != kIoSuccess ? code : instrumentError;
    } catch (...) {
        ReportError(params->resourceName, "DeviceOutput()", reportMode, kIoException);
        return kIoException;
    }
}

std::int32_t CVisaIO::QueryExchange(CVisaParams* params, std::string_view piece, std::string& reply,
                                    std::uint32_t reportMode)
{
    if (params == nullptr) {
        ReportError({}, "SendAndQuery()", reportMode, kIoInvalidPointer);
        return kIoInvalidPointer;
    }
    try {
        const std::int32_t code = OpenSession(params, reportMode);
        if (code != kIoSuccess) {
            return code;
        }
        const ViStatus status = WriteMessage(params, piece);
        if (status != VI_SUCCESS) {
            const std::int32_t writeCode = ToErrorCode(status);
            ReportError(params->resourceName, piece, reportMode, writeCode);
            return writeCode;
        }
        return DeviceInput(params, reply, reportMode);
    } catch (...) {
        ReportError(params->resourceName, "SendAndQuery()", reportMode, kIoException);
        return kIoException;
    }
}

std::int32_t CVisaIO::SendCommand(CVisaParams* params, std::string_view command, std::uint32_t reportMode)
{
    if (params == nullptr || command.empty()) {
        ReportError(ResourceOf(params), "SendCommand()", reportMode, kIoInvalidPointer);
        return kIoInvalidPointer;
    }
    const std::int32_t code = OpenSession(params, reportMode);
    if (code != kIoSuccess) {
        return code;
    }
    const ViStatus status = WriteMessage(params, command);
    if (status == VI_SUCCESS) {
        return kIoSuccess;
    }
    const std::int32_t writeCode = ToErrorCode(status);
    ReportError(params->resourceName, command, reportMode, writeCode);
    return writeCode;
}

std::int32_t CVisaIO::DeviceInput(CVisaParams* params, std::string& reply, std::uint32_t reportMode)
{
    if (const std::int32_t refusal = RefuseExchange(params, "DeviceInput()", reportMode); refusal != kIoSuccess) {
        return refusal;
    }
    std::int32_t code = OpenSession(params, reportMode);
    if (code == kIoSuccess) {
        code = ToErrorCode(ReadMessage(params->session, reply));
    }
    ReportError(params->resourceName, "DeviceInput()", reportMode, code);
    return code;
}

std::int32_t CVisaIO::DeviceInput(CVisaParams* params, std::string& reply, std::uint32_t reportMode,
                                  std::uint32_t waitTime)
{
    if (const std::int32_t refusal = RefuseExchange(params, "DeviceInput()", reportMode); refusal != kIoSuccess) {
        return refusal;
    }
    // The session time-out stays at 3000 ms; a longer wait is made of several reads.
    int tries = 1;
    if (waitTime > kSessionTimeoutMs) {
        tries = static_cast<int>(std::ceil(static_cast<float>(waitTime) * (1.0f / kSessionTimeoutMs)));
    }
    std::int32_t code = OpenSession(params, reportMode);
    if (code != kIoSuccess) {
        return code;
    }
    do {
        code = ToErrorCode(ReadMessage(params->session, reply));
        --tries;
    } while (code == kIoTimeout && tries > 0);
    ReportError(params->resourceName, "DeviceInput()", reportMode, code);
    return code;
}

ViStatus CVisaIO::WriteMessage(CVisaParams* params, std::string_view text)
{
    ViUInt32 count = 0;
    history.Add("Write: ", text);
    message.assign(text).push_back('\n');
    return stub.viWrite(params->session, reinterpret_cast<ViConstBuf>(message.data()),
                        static_cast<ViUInt32>(message.size()), &count);
}

ViStatus CVisaIO::ReadMessage(ViSession session, std::string& reply)
{
    std::lock_guard<std::mutex> guard(lock);
    try {
        // One byte less than the buffer is asked for, so the buffer always ends in NUL.
        readBuffer.fill(0);
        ViUInt32 count = 0;
        ViStatus status = stub.viRead(session, readBuffer.data(), kReadBufferSize - 1, &count);
        const std::string_view received(reinterpret_cast<const char*>(readBuffer.data()));
        history.Add("Read: ", received);
        if (status == VI_SUCCESS_TERM_CHAR) {
            status = VI_SUCCESS;
        }
        if (status == VI_SUCCESS && count < kReadBufferSize) {
            reply.assign(received);
        } else {
            reply.clear();
        }
        return status;
    } catch (...) {
        return kIoException;
    }
}

std::int32_t CVisaIO::DetectError(CVisaParams* params, std::string_view context, std::uint32_t reportMode)
{
    if (params == nullptr) {
        ReportError({}, "DetectError()", reportMode, kIoInvalidPointer);
        return kIoInvalidPointer;
    }
    // The status byte is read through the bound library, which an uninitialised layer lacks.
    if (!initialized) {
        return kIoNotInitialized;
    }
    try {
        std::uint16_t first = 0;
        std::int32_t result = params->UseReadSTB() ? ToErrorCode(stub.viReadSTB(params->session, &first))
                                                   : ReadStatusByteBySerialQuery(params, first, reportMode);
        history.Add("ReadSTB1st = ", std::to_string(first));

        std::uint16_t second = 0;
        if ((first & kStbMessageAvailable) != 0) {
            stub.viReadSTB(params->session, &second);
            history.Add("ReadSTB2nd = ", std::to_string(second));
            if ((second & kStbMessageAvailable) == 0) {
                TraceSink("ReadSTB-error (MAV set while first read, but not at second read.)");
                history.Dump();
            }
        }
        ReportError(params->resourceName, context, reportMode, result);
        if (result != kIoSuccess) {
            return result;
        }
        if ((second & kStbMessageAvailable) != 0) {
            // A message nobody asked for would answer the next query: read and drop it.
            std::string message;
            DeviceInput(params, message, reportMode);
            if (IsReportable(reportMode, kIoMessageAvailable)) {
                TraceSink(ErrorText(kIoMessageAvailable).append(params->resourceName).append(context).append(message));
            }
        }
        if ((first & kStbErrorQueue) != 0) {
            result = CheckErrorQueue(params, context, reportMode);
        } else if ((first & kStbEventSummary) != 0) {
            result = CheckEventStatusRegister(params, context, reportMode);
        }
        return result;
    } catch (...) {
        ReportError(params->resourceName, "DetectError()", reportMode, kIoException);
        return kIoException;
    }
}

std::int32_t CVisaIO::ReadStatusByteBySerialQuery(CVisaParams* params, std::uint16_t& statusByte,
                                                  std::uint32_t reportMode)
{
    // The query carries its own line feed and gets the usual one added. The reply
    // counts only as a number (or nothing) followed by one final line feed.
    std::string reply;
    const std::int32_t code = QueryExchange(params, "*STB?\n", reply, reportMode);
    char* numberEnd = nullptr;
    const long value = std::strtol(reply.c_str(), &numberEnd, 10);
    statusByte = static_cast<std::uint16_t>(static_cast<unsigned long>(value) & 0xFFu);
    const bool wellFormed = *numberEnd == '\n' && numberEnd + 1 == reply.c_str() + reply.size();
    return wellFormed ? code : kIoQueryError;
}

std::int32_t CVisaIO::CheckErrorQueue(CVisaParams* params, std::string_view context, std::uint32_t reportMode)
{
    if (params == nullptr) {
        ReportError({}, "CheckErrorQueue()", reportMode, kIoInvalidPointer);
        return kIoInvalidPointer;
    }
    // Reading the reply removes one entry from the instrument's queue. A reply
    // that does not begin with a number tells of nothing known to be wrong.
    std::string reply;
    const std::int32_t code = QueryExchange(params, "SYST:ERR?", reply, reportMode);
    if (code != kIoSuccess) {
        return code;
    }
    const long error = LeadingInteger(reply);
    for (const ErrorClass& errorClass : kErrorClasses) {
        if (error >= errorClass.lowest && error <= errorClass.highest) {
            ReportError(params->resourceName, context, reportMode, errorClass.code);
            return errorClass.code;
        }
    }
    return kIoSuccess;
}

std::int32_t CVisaIO::CheckEventStatusRegister(CVisaParams* params, std::string_view context,
                                               std::uint32_t reportMode)
{
    if (params == nullptr) {
        ReportError({}, "CheckEventStatusRegister()", reportMode, kIoInvalidPointer);
        return kIoInvalidPointer;
    }
    std::string reply;
    const std::int32_t code = QueryExchange(params, "*ESR?", reply, reportMode);
    if (code != kIoSuccess) {
        return code;
    }
    // A reply without a number reads as 0.
    const long value = LeadingInteger(reply);
    const auto eventStatus = static_cast<std::uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu);
    std::int32_t result = kIoSuccess;
    for (const EventStatusBit& bit : kEventStatusBits) {
        if ((eventStatus & bit.mask) != 0) {
            ReportError(params->resourceName, context, reportMode, bit.code);
            if (result == kIoSuccess) {
                result = bit.code;
            }
        }
    }
    return result;
}

void CVisaIO::ReportError(std::string_view, std::string_view, std::uint32_t reportMode, std::int32_t code)
{
    // The message goes out as it stands; its device and command placeholders stay unfilled.
    if (!IsReportable(reportMode, code)) {
        return;
    }
    TraceSink(ErrorText(static_cast<std::uint32_t>(code)));
    if (code == kIoTimeout) {
        history.Dump();
    }
}

}  // namespace RuDad::PowerAddedEfficiency
