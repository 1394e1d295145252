// Run-time binding of the VISA library: its module and the sixteen entry points
// the I/O layer may use.
#pragma once

#include "platform/Platform.h"
#include "visa.h"

#include <cstdint>

namespace RuDad::PowerAddedEfficiency {

class CVisaStub {
public:
    CVisaStub() = default;
    virtual ~CVisaStub();

    CVisaStub(const CVisaStub&) = delete;
    CVisaStub& operator=(const CVisaStub&) = delete;

    // Loads the library by its bare name and binds all sixteen entry points.
    // 0 when complete, 99 when the library cannot be loaded, 100 when any entry
    // point is missing (the library then stays loaded until destruction).
    std::int32_t Load();

    // Null until Load has found them; called only after Load returned 0.
    viOpenDefaultRM_t viOpenDefaultRM = nullptr;
    viFindRsrc_t viFindRsrc = nullptr;
    viFindNext_t viFindNext = nullptr;
    viParseRsrcEx_t viParseRsrcEx = nullptr;
    viOpen_t viOpen = nullptr;
    viClose_t viClose = nullptr;
    viWrite_t viWrite = nullptr;
    viRead_t viRead = nullptr;
    viEnableEvent_t viEnableEvent = nullptr;
    viDisableEvent_t viDisableEvent = nullptr;
    viWaitOnEvent_t viWaitOnEvent = nullptr;
    viDiscardEvents_t viDiscardEvents = nullptr;
    viReadSTB_t viReadSTB = nullptr;
    viGpibSendIFC_t viGpibSendIFC = nullptr;
    viSetAttribute_t viSetAttribute = nullptr;
    viGetAttribute_t viGetAttribute = nullptr;

private:
    template <typename EntryPoint>
    bool Bind(EntryPoint& slot, const char* name)
    {
        slot = reinterpret_cast<EntryPoint>(Platform::FindSymbol(module, name));
        return slot != nullptr;
    }

    Platform::LibraryHandle module = nullptr;
};

}  // namespace RuDad::PowerAddedEfficiency
