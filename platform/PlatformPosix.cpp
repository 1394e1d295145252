/*
 * Gives the POSIX side of the platform layer: shared libraries through dlopen and dlsym, the paths
 * of a loaded library and of the running program, a sleep that outlasts signals, a monotonic
 * nanosecond counter and the UTC time of day.
 */
#include "Platform.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>
#include <time.h>

namespace RuDad::Platform {

LibraryHandle LoadSharedLibrary(const char* fileName)
{
    // RTLD_NOW resolves every symbol at load, so a library with unmet dependencies fails here
    // rather than at its first call; RTLD_LOCAL keeps its symbols from resolving those of
    // libraries loaded later.
    return dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle library, const char* symbolName)
{
    return dlsym(library, symbolName);
}

void FreeSharedLibrary(LibraryHandle library)
{
    dlclose(library);
}

std::string LastLoadError()
{
    const char* message = dlerror();
    // dlerror clears the error it reports, so a second call with no new failure gets the fallback
    // text.
    return message ? message : "unknown reason";
}

std::string LibraryPath(LibraryHandle library)
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
        return std::string();
    }
    char resolved[PATH_MAX];
    return realpath(map->l_name, resolved) ? resolved : map->l_name;
}

std::string ExecutablePath()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

void SleepMilliseconds(std::uint32_t milliseconds)
{
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time still due back into request, so each pass resumes with the
    // remainder; 1500 ms starts as {1 s, 500000000 ns}.
    while (nanosleep(&request, &request) != 0) {
        // interrupted by a signal: sleep for what is left
    }
}

std::int64_t PerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

TimeOfDay UtcTimeOfDay()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    return TimeOfDay{static_cast<unsigned>(utc.tm_hour), static_cast<unsigned>(utc.tm_min),
                     static_cast<unsigned>(utc.tm_sec), static_cast<unsigned>(now.tv_nsec / 1000000)};
}

}  // namespace RuDad::Platform
