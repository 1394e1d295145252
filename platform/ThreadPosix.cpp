#include "platform/Thread.h"

#include <dlfcn.h>

namespace RuDad::Platform {

void PinThisModule() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PinThisModule), &info) != 0 && info.dli_fname != nullptr) {
        ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

// A thread ends here without any lock of the dynamic loader.
void ReleaseReturnedThread(std::thread& thread) { thread.join(); }

}  // namespace RuDad::Platform
