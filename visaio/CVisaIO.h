// The one instrument I/O object of the plug-in: binds VISA, keeps the default
// resource manager, opens instrument sessions and exchanges SCPI text with them.
#pragma once

#include "visa.h"
#include "visaio/CVisaStub.h"
#include "visaio/CmdHistory.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace RuDad::PowerAddedEfficiency {

class CVisaParams;

// Every operation returns an I/O error code (see IoErrorCodes.h), 0 for success.
// reportMode 0 hands failures to the diagnostic trace, 1 reports nothing.
class CVisaIO {
public:
    // Constructed, and initialised once, at the first call; ends at module unload.
    static CVisaIO& GetInstance();
    // False before the first GetInstance and again once the object has ended.
    static bool Exists();

    virtual ~CVisaIO();

    CVisaIO(const CVisaIO&) = delete;
    CVisaIO& operator=(const CVisaIO&) = delete;

    // Binds the library and opens the default resource manager. 0 whatever the
    // outcome (152 on an exception); the outcome shows in IsInitialized.
    std::int32_t Initialize();
    bool IsInitialized() const { return initialized; }

    std::int32_t OpenSession(CVisaParams* params, std::uint32_t reportMode);
    std::int32_t CloseSession(CVisaParams* params, std::uint32_t reportMode);

    // Sends a setting command (pieces split at ";") and waits for its completion
    // with "*OPC?", then examines the instrument's status.
    std::int32_t DeviceOutput(CVisaParams* params, std::string_view command, std::uint32_t reportMode,
                              std::uint32_t waitTime);
    // Sends a query (pieces split at ";") and reads the reply to its last piece.
    std::int32_t SendAndQuery(CVisaParams* params, std::string_view command, std::string& reply,
                              std::uint32_t reportMode);

    // Status-byte examination after a command: error queue, event status register.
    std::int32_t DetectError(CVisaParams* params, std::string_view context, std::uint32_t reportMode);
    std::int32_t CheckErrorQueue(CVisaParams* params, std::string_view context, std::uint32_t reportMode);
    std::int32_t CheckEventStatusRegister(CVisaParams* params, std::string_view context, std::uint32_t reportMode);

    std::int32_t SendCommand(CVisaParams* params, std::string_view command, std::uint32_t reportMode);
    std::int32_t DeviceInput(CVisaParams* params, std::string& reply, std::uint32_t reportMode);
    // The same read, repeated on time-out until waitTime (ms) is used up.
    std::int32_t DeviceInput(CVisaParams* params, std::string& reply, std::uint32_t reportMode,
                             std::uint32_t waitTime);

    void ReportError(std::string_view resourceName, std::string_view context, std::uint32_t reportMode,
                     std::int32_t code);

    static std::vector<std::string> SplitCommands(const std::string& text);
    static std::int32_t ToErrorCode(ViStatus status);

    const CmdHistory& History() const { return history; }

private:
    friend class CVisaParams;

    static constexpr std::uint32_t kReadBufferSize = 1024;

    CVisaIO();

    // The result of a command's pieces; closes the session when the exchange
    // may have left it out of step.
    std::int32_t FinishPieces(CVisaParams* params, std::int32_t result);
    // 151 while the layer is down, 150 (reported under context) without params, else 0.
    std::int32_t RefuseExchange(const CVisaParams* params, const char* context, std::uint32_t reportMode);
    std::int32_t CompletionExchange(CVisaParams* params, std::string_view piece, std::uint32_t reportMode,
                                    std::uint32_t waitTime);
    std::int32_t QueryExchange(CVisaParams* params, std::string_view piece, std::string& reply,
                               std::uint32_t reportMode);
    std::int32_t ReadStatusByteBySerialQuery(CVisaParams* params, std::uint16_t& statusByte,
                                             std::uint32_t reportMode);

    ViStatus OpenResource(ViSession manager, const std::string& resourceName, ViSession& session);
    // The text goes out with a line feed added, in one write.
    ViStatus WriteMessage(CVisaParams* params, std::string_view text);
    ViStatus ReadMessage(ViSession session, std::string& reply);

    static bool IsSocketResource(const std::string& resourceName);

    CVisaStub stub;
    ViSession resourceManager = 0;
    std::mutex lock;
    bool initialized = false;
    bool libraryLoadTried = false;
    CmdHistory history;
    std::set<CVisaParams*> registeredParams;  // live connection objects, not owned
    // Kept from one exchange to the next, so that an exchange allocates nothing
    // once a message as long as its own has been written.
    std::string message;
    std::array<ViByte, kReadBufferSize> readBuffer{};  // used under lock
};

}  // namespace RuDad::PowerAddedEfficiency
