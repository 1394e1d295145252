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

std::string ExecutablePath()
{
    std::wstring wide(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()))) == wide.size()) {
        wide.resize(wide.size() * 2);
    }
    if (length == 0) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string path(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), path.data(), size, nullptr, nullptr);
    return path;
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
