// Operating-system services the plug-in and its tools need: loading a shared
// library by name, sleeping, the high-resolution counter and the UTC time of day.
// One implementation file per platform; nothing else in the project includes an
// operating-system header for these.
#pragma once

#include <cstdint>
#include <string>

namespace RuDad::Platform {

using LibraryHandle = void*;

// Loads a shared library by file name (or path); null when it cannot be loaded.
// A bare name lets the system's normal library search decide.
LibraryHandle LoadSharedLibrary(const char* fileName);
// Address of an exported symbol, null when absent.
void* FindSymbol(LibraryHandle library, const char* symbolName);
void FreeSharedLibrary(LibraryHandle library);
// The system loader's reason why the last LoadSharedLibrary of this thread failed.
std::string LastLoadError();
// The file a loaded library came from (UTF-8), empty when the system cannot tell.
std::string LibraryPath(LibraryHandle library);

// Full path of the running program (UTF-8), empty when the system cannot tell.
std::string ExecutablePath();

void SleepMilliseconds(std::uint32_t milliseconds);

// Raw ticks of the high-resolution performance counter; no unit conversion.
std::int64_t PerformanceCounter();

struct TimeOfDay {
    unsigned hours;
    unsigned minutes;
    unsigned seconds;
    unsigned milliseconds;
};
// Current time of day in UTC, read from the system clock.
TimeOfDay UtcTimeOfDay();

}  // namespace RuDad::Platform
