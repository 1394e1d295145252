#include "visaio/CVisaStub.h"

namespace RuDad::PowerAddedEfficiency {

namespace {

// A bare name, so that the system's normal library search decides which file is loaded.
#if defined(_WIN32)
constexpr const char* kVisaLibraryName = "visa64.dll";
#else
constexpr const char* kVisaLibraryName = "libvisa.so";
#endif

constexpr std::int32_t kLibraryNotLoaded = 99;
constexpr std::int32_t kFunctionNotFound = 100;

}  // namespace

CVisaStub::~CVisaStub()
{
    if (module != nullptr) {
        Platform::FreeSharedLibrary(module);
        module = nullptr;
    }
}

std::int32_t CVisaStub::Load()
{
    module = Platform::LoadSharedLibrary(kVisaLibraryName);
    if (module == nullptr) {
        return kLibraryNotLoaded;
    }
    // Every name is looked up, also after a miss: the binding is complete only
    // with all sixteen, including those no operation calls.
    bool complete = true;
    complete &= Bind(viOpenDefaultRM, "viOpenDefaultRM");
    complete &= Bind(viFindRsrc, "viFindRsrc");
    complete &= Bind(viFindNext, "viFindNext");
    complete &= Bind(viParseRsrcEx, "viParseRsrcEx");
    complete &= Bind(viOpen, "viOpen");
    complete &= Bind(viClose, "viClose");
    complete &= Bind(viWrite, "viWrite");
    complete &= Bind(viRead, "viRead");
    complete &= Bind(viEnableEvent, "viEnableEvent");
    complete &= Bind(viDisableEvent, "viDisableEvent");
    complete &= Bind(viWaitOnEvent, "viWaitOnEvent");
    complete &= Bind(viDiscardEvents, "viDiscardEvents");
    complete &= Bind(viReadSTB, "viReadSTB");
    complete &= Bind(viGpibSendIFC, "viGpibSendIFC");
    complete &= Bind(viSetAttribute, "viSetAttribute");
    complete &= Bind(viGetAttribute, "viGetAttribute");
    return complete ? 0 : kFunctionNotFound;
}

}  // namespace RuDad::PowerAddedEfficiency
