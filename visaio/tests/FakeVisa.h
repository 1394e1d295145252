// Test-side handle on the scriptable VISA double: the same libvisa.so that the
// I/O layer finds through the library search path.
#pragma once

#include "fakevisa/FakeVisaControl.h"
#include "platform/Platform.h"

#include <cstddef>
#include <string>
#include <vector>

namespace RuDad::PowerAddedEfficiency::Testing {

class FakeVisa {
public:
    // Loads the double (keeping it loaded while this object lives) and resets it.
    FakeVisa();
    ~FakeVisa();

    FakeVisa(const FakeVisa&) = delete;
    FakeVisa& operator=(const FakeVisa&) = delete;

    void Script(const char* function, ViStatus status, ViUInt32 value = 0);
    void OnWrite(const std::string& message, const std::string& reply);
    void Deliver(const std::string& text);

    std::size_t CallCount() const;
    std::vector<std::string> Calls(std::size_t from = 0) const;

private:
    template <typename Function>
    Function Bind(const char* name);

    Platform::LibraryHandle library;
    fake_script_t script;
    fake_on_write_t onWrite;
    fake_deliver_t deliver;
    fake_call_count_t callCount;
    fake_call_t call;
};

}  // namespace RuDad::PowerAddedEfficiency::Testing
