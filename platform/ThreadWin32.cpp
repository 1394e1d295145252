#include "platform/Thread.h"

#include <windows.h>

namespace RuDad::Platform {

void PinThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinThisModule), &module);
}

// A thread's end takes the loader lock, which the caller may hold (a module
// closing its sessions as it is unloaded): the thread, whose function has
// returned, ends on its own once the lock is free, in this module kept loaded.
void ReleaseReturnedThread(std::thread& thread) {
    PinThisModule();
    thread.detach();
}

}  // namespace RuDad::Platform
