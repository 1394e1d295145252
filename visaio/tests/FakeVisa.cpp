/*
 * Binds by name the control functions exported by the VISA double's shared library, and forwards
 * the test's scripting requests and call-log queries to them, passing strings as C strings.
 */
#include "FakeVisa.h"

#include <stdexcept>

namespace RuDad::PowerAddedEfficiency::Testing {

template <typename Function>
Function FakeVisa::Bind(const char* name)
{
    // An unloaded library or a missing symbol throws with the function's name, so the fixture
    // stops at construction instead of keeping a null function pointer.
    void* symbol = library != nullptr ? Platform::FindSymbol(library, name) : nullptr;
    if (symbol == nullptr) {
        throw std::runtime_error(std::string("the VISA test double lacks ") + name);
    }
    return reinterpret_cast<Function>(symbol);
}

// Members are initialised in declared order, library first, which is what lets the Bind calls
// below use it.
FakeVisa::FakeVisa()
    : library(Platform::LoadSharedLibrary("libvisa.so")),
      script(Bind<fake_script_t>("fake_script")),
      onWrite(Bind<fake_on_write_t>("fake_on_write")),
      deliver(Bind<fake_deliver_t>("fake_deliver")),
      callCount(Bind<fake_call_count_t>("fake_call_count")),
      call(Bind<fake_call_t>("fake_call"))
{
    // Bound and called only here, so every construction starts from the double's reset entry.
    Bind<fake_reset_t>("fake_reset")();
}

FakeVisa::~FakeVisa()
{
    Platform::FreeSharedLibrary(library);
}

void FakeVisa::Script(const char* function, ViStatus status, ViUInt32 value)
{
    script(function, status, value);
}

void FakeVisa::OnWrite(const std::string& message, const std::string& reply)
{
    onWrite(message.c_str(), reply.c_str());
}

void FakeVisa::Deliver(const std::string& text)
{
    deliver(text.c_str());
}

std::size_t FakeVisa::CallCount() const
{
    return callCount();
}

std::vector<std::string> FakeVisa::Calls(std::size_t from) const
{
    std::vector<std::string> calls;
    // The count is reread on each pass; a start at or past the count gives an empty list.
    for (std::size_t i = from; i < callCount(); ++i) {
        calls.emplace_back(call(i));
    }
    return calls;
}

}  // namespace RuDad::PowerAddedEfficiency::Testing
