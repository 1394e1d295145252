// Each test runs in a process of its own, with a library search path that finds
// a complete VISA double, one without viGpibSendIFC, or none at all.
#include "FakeVisa.h"
#include "TraceRecorder.h"
#include "visaio/CVisaIO.h"
#include "visaio/CVisaParams.h"
#include "visaio/CVisaStub.h"
#include "visaio/IoErrorCodes.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

// Both the stub and the test open this name, so the dynamic loader counts both their references
// against one loaded object.
constexpr const char* kLibrary = "libvisa.so";

// Asks whether the library is in the process without loading it. RTLD_NOLOAD yields null when it
// is absent; otherwise it takes a reference, which the dlclose gives back at once.
bool LibraryLoaded()
{
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// Pairs each of the sixteen entry points with its name, so each one can be compared against dlsym
// of that name.
std::vector<std::pair<std::string, void*>> EntryPoints(const CVisaStub& stub)
{
    return {
        {"viOpenDefaultRM", reinterpret_cast<void*>(stub.viOpenDefaultRM)},
        {"viFindRsrc", reinterpret_cast<void*>(stub.viFindRsrc)},
        {"viFindNext", reinterpret_cast<void*>(stub.viFindNext)},
        {"viParseRsrcEx", reinterpret_cast<void*>(stub.viParseRsrcEx)},
        {"viOpen", reinterpret_cast<void*>(stub.viOpen)},
        {"viClose", reinterpret_cast<void*>(stub.viClose)},
        {"viWrite", reinterpret_cast<void*>(stub.viWrite)},
        {"viRead", reinterpret_cast<void*>(stub.viRead)},
        {"viEnableEvent", reinterpret_cast<void*>(stub.viEnableEvent)},
        {"viDisableEvent", reinterpret_cast<void*>(stub.viDisableEvent)},
        {"viWaitOnEvent", reinterpret_cast<void*>(stub.viWaitOnEvent)},
        {"viDiscardEvents", reinterpret_cast<void*>(stub.viDiscardEvents)},
        {"viReadSTB", reinterpret_cast<void*>(stub.viReadSTB)},
        {"viGpibSendIFC", reinterpret_cast<void*>(stub.viGpibSendIFC)},
        {"viSetAttribute", reinterpret_cast<void*>(stub.viSetAttribute)},
        {"viGetAttribute", reinterpret_cast<void*>(stub.viGetAttribute)},
    };
}

// Loads the stub while the test holds a reference of its own, so that the
// stub's release can be seen to give back exactly one.
void ExpectBindingAndSingleRelease(std::int32_t expectedCode, const char* missingName)
{
    // The test's own reference, taken before the stub loads.
    void* own = dlopen(kLibrary, RTLD_NOW);
    ASSERT_NE(own, nullptr);
    {
        CVisaStub stub;
        // 0 for the complete double; 100, the layer's function-not-found code, when one symbol is
        // absent.
        EXPECT_EQ(stub.Load(), expectedCode);
        for (const auto& [name, address] : EntryPoints(stub)) {
            // Each bound address must equal the library's own symbol, and only the one named
            // missing must stay null; an empty name matches none, so all sixteen are compared.
            EXPECT_EQ(address, name == missingName ? nullptr : dlsym(own, name.c_str())) << name;
        }
    }
    // After the stub is destroyed, the test's reference still keeps the library loaded; this fails
    // if the stub gave back two references.
    EXPECT_TRUE(LibraryLoaded());
    dlclose(own);
    // Closing the test's single reference unloads the library; this fails if the stub kept its
    // own.
    EXPECT_FALSE(LibraryLoaded());
}

TEST(Binding, CompleteLibraryBindsAllSixteenAndIsReleasedOnce)
{
    {
        // A stub constructed and destroyed without Load must not leave the library in the process.
        CVisaStub unused;
    }
    EXPECT_FALSE(LibraryLoaded());
    ExpectBindingAndSingleRelease(0, "");
}

TEST(Binding, OneMissingEntryPointLeavesTheBindingIncomplete)
{
    ExpectBindingAndSingleRelease(100, "viGpibSendIFC");
}

TEST(Binding, WithoutALibraryNothingIsBound)
{
    {
        CVisaStub stub;
        // 99 is the layer's library-not-loaded code; with no library, every entry point stays
        // null.
        EXPECT_EQ(stub.Load(), 99);
        for (const auto& [name, address] : EntryPoints(stub)) {
            EXPECT_EQ(address, nullptr) << name;
        }
    }
    EXPECT_FALSE(LibraryLoaded());
}

// With the layer uninitialised, every operation must return 151 without touching the params, the
// reply or the trace, whatever the command or timeout.
void ExpectEveryOperationRefused()
{
    CVisaParams supply("TCPIP0::10.0.0.5::5025::SOCKET");
    CVisaIO& io = CVisaIO::GetInstance();
    EXPECT_FALSE(io.IsInitialized());
    std::string reply = "untouched";
    EXPECT_EQ(io.OpenSession(&supply, 0), kIoNotInitialized);
    EXPECT_EQ(io.CloseSession(&supply, 0), kIoNotInitialized);
    EXPECT_EQ(io.DeviceOutput(&supply, "INST:NSEL 1;OUTP 1", 0, 3000), kIoNotInitialized);
    EXPECT_EQ(io.DeviceOutput(&supply, "OUTP 1", 0, 10000), kIoNotInitialized);
    EXPECT_EQ(io.SendAndQuery(&supply, "INST OUT1;MEAS:CURR?", reply, 0), kIoNotInitialized);
    EXPECT_EQ(io.DeviceInput(&supply, reply, 0), kIoNotInitialized);
    EXPECT_EQ(io.DetectError(&supply, "OUTP 1", 0), kIoNotInitialized);
    EXPECT_EQ(io.CheckErrorQueue(&supply, "OUTP 1", 0), kIoNotInitialized);
    EXPECT_EQ(io.CheckEventStatusRegister(&supply, "OUTP 1", 0), kIoNotInitialized);
    // Answers success while IsInitialized stays false, so only IsInitialized shows whether the
    // layer is up.
    EXPECT_EQ(io.Initialize(), kIoSuccess);  // not retried
    EXPECT_FALSE(io.IsInitialized());
    EXPECT_EQ(reply, "untouched");
    // No session number was stored in the params.
    EXPECT_EQ(supply.Session(), 0u);
    // Refusals produce no diagnostic text.
    EXPECT_TRUE(TracedTexts().empty());
}

TEST(LayerDown, WithoutALibraryEveryOperationAnswers151)
{
    ExpectEveryOperationRefused();
    EXPECT_FALSE(LibraryLoaded());
}

TEST(LayerDown, WithAnIncompleteLibraryEveryOperationAnswers151WithoutAVisaCall)
{
    FakeVisa fake;
    ExpectEveryOperationRefused();
    // The fake records every VISA call, so an empty record shows each refusal came before any
    // call.
    EXPECT_TRUE(fake.Calls().empty());
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
