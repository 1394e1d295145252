#include "Platform.h"

#include <string>

#include <windows.h>

namespace RuDad::Platform {

LibraryHandle LoadSharedLibrary(const char* fileName)
{
    // Names and paths arrive as UTF-8; the wide API takes any path.
    const int length = MultiByteToWideChar(CP_UTF8, 0, fileName, -1, nullptr, 0);
    if (length <= 0) {
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, fileName, -1, wide.data(), length);
    return LoadLibraryW(wide.c_str());
}

void* FindSymbol(LibraryHandle library, const char* symbolName)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), symbolName));
}

void FreeSharedLibrary(LibraryHandle library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

void SleepMilliseconds(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

std::int64_t PerformanceCounter()
{
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

TimeOfDay UtcTimeOfDay()
{
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    return TimeOfDay{utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds};
}

}  // namespace RuDad::Platform
