// Unloading a module with an open session: the I/O object ends first and closes
// the resource manager; the connection that ends after it makes no VISA call.
#include "FakeVisa.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

using QueryOnNewConnection_t = int (*)(const char*);

bool Loaded(const char* file)
{
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

TEST(Unload, TheIoObjectEndsFirstAndTheConnectionMakesNoVisaCall)
{
    std::vector<std::string> calls;
    {
        FakeVisa fake;
        fake.OnWrite("*IDN?", "Supply,1\n");
        void* module = dlopen(UNLOAD_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto query = reinterpret_cast<QueryOnNewConnection_t>(dlsym(module, "QueryOnNewConnection"));
        ASSERT_NE(query, nullptr);
        ASSERT_EQ(query("TCPIP0::10.0.0.5::5025::SOCKET"), 0);
        const std::size_t mark = fake.CallCount();

        ASSERT_EQ(dlclose(module), 0);
        EXPECT_FALSE(Loaded(UNLOAD_MODULE_PATH));
        calls = fake.Calls(mark);
    }
    // Only the resource manager is closed; it takes the instrument session with it.
    EXPECT_EQ(calls, std::vector<std::string>{"viClose(1)"});
    // The I/O object gave its reference to the library back.
    EXPECT_FALSE(Loaded("libvisa.so"));
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
