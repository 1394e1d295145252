# Cross-build for Windows x86-64 with mingw-w64's posix-thread variant, whose
# runtime gives std::mutex, std::thread and thread-safe static initialisation.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PAE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PAE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PAE_MINGW_PREFIX}-windres)

# Libraries, headers and packages come from the compiler's own sysroot, never
# from the build machine; programs (the emulator, tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread go into each binary, so a module
# imports nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests built for Windows run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
