// The one instrument I/O object of the plug-in: binds VISA, keeps the default
// resource manager, opens instrument sessions and exchanges SCPI text with them.
#pragma once

#include "visa.h"
#include "visaio/CVisaStub.h"
#include "visaio/CmdHistory.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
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
    std::int32_t DeviceOutput(CVisaParams* params, const std::string& command, std::uint32_t reportMode,
                              std::uint32_t waitTime);
    // Sends a query (pieces split at ";") and reads the reply to its last piece.
    std::int32_t SendAndQuery(CVisaParams* params, const std::string& command, std::string& reply,
                              std::uint32_t reportMode);

    // Status-byte examination after a command: error queue, event status register.
    std::int32_t DetectError(CVisaParams* params, const std::string& context, std::uint32_t reportMode);
    std::int32_t CheckErrorQueue(CVisaParams* params, const std::string& context, std::uint32_t reportMode);
    std::int32_t CheckEventStatusRegister(CVisaParams* params, const std::string& context,
                                          std::uint32_t reportMode);

    std::int32_t SendCommand(CVisaParams* params, const std::string& command, std::uint32_t reportMode);
    std::int32_t DeviceInput(CVisaParams* params, std::string& reply, std::uint32_t reportMode);
    // The same read, repeated on time-out until waitTime (ms) is used up.
    std::int32_t DeviceInput(CVisaParams* params, std::string& reply, std::uint32_t reportMode,
                             std::uint32_t waitTime);

    void ReportError(const std::string& resourceName, const std::string& context, std::uint32_t reportMode,
                     std::int32_t code);

    static std::vector<std::string> SplitCommands(const std::string& text);
    static std::int32_t ToErrorCode(ViStatus status);

    const CmdHistory& History() const { return history; }

private:
    friend class CVisaParams;

    using LastExchange = std::function<std::int32_t(const std::string& piece)>;

    CVisaIO();

    // Sends every non-empty piece, the last one with lastExchange; the caller
    // turns exceptions into 152.
    std::int32_t SendPieces(CVisaParams* params, const std::vector<std::string>& pieces, std::uint32_t reportMode,
                            const LastExchange& lastExchange);
    // 151 while the layer is down, 150 (reported under context) without params, else 0.
    std::int32_t RefuseExchange(const CVisaParams* params, const char* context, std::uint32_t reportMode);
    std::int32_t CompletionExchange(CVisaParams* params, const std::string& piece, std::uint32_t reportMode,
                                    std::uint32_t waitTime);
    std::int32_t QueryExchange(CVisaParams* params, const std::string& piece, std::string& reply,
                               std::uint32_t reportMode);
    std::int32_t ReadStatusByteBySerialQuery(CVisaParams* params, std::uint16_t& statusByte,
                                             std::uint32_t reportMode);

    ViStatus OpenResource(ViSession manager, const std::string& resourceName, ViSession& session);
    ViStatus WriteMessage(CVisaParams* params, const std::string& text, std::size_t length);
    ViStatus ReadMessage(ViSession session, std::uint32_t bufferSize, std::string& reply);

    static bool IsSocketResource(const std::string& resourceName);

    CVisaStub stub;
    ViSession resourceManager = 0;
    std::mutex lock;
    bool initialized = false;
    bool libraryLoadTried = false;
    CmdHistory history;
    std::set<CVisaParams*> registeredParams;  // live connection objects, not owned
};

}  // namespace RuDad::PowerAddedEfficiency
