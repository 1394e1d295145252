/*
 * Gives the Win32 side of the same platform calls, converting between the UTF-8 strings the
 * library passes around and the wide strings of the Windows API.
 */
#include "Platform.h"

#include <string>

#include <windows.h>

namespace RuDad::Platform {

LibraryHandle LoadSharedLibrary(const char* fileName)
{
    // Names and paths arrive as UTF-8; the wide API takes any path.
    const int length = MultiByteToWideChar(CP_UTF8, 0, fileName, -1, nullptr, 0);
    // Passing -1 counts the terminator in length, so wide ends in one; a zero length means the
    // conversion failed, and null is returned as a failed load would be.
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

namespace {

std::string ToUtf8(const wchar_t* wide, int length)
{
    // Two passes: the first asks for the UTF-8 size, the second fills a string of exactly that
    // size; length excludes any terminator, so none is copied.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

std::string ModulePath(HMODULE module)
{
    std::wstring wide(MAX_PATH, L'\0');
    DWORD length = 0;
    // GetModuleFileNameW returns the whole buffer size when it had to truncate, so the buffer
    // doubles (260, 520, 1040 characters) until the path fits with room left.
    while ((length = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()))) == wide.size()) {
        wide.resize(wide.size() * 2);
    }
    return ToUtf8(wide.data(), static_cast<int>(length));
}

}  // namespace

std::string LastLoadError()
{
    // Read before any other call can overwrite the thread's last error.
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? ToUtf8(text, static_cast<int>(length)) : "error " + std::to_string(error);
    LocalFree(text);
    // System messages end in a line break; trailing CR, LF and spaces are trimmed.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

std::string LibraryPath(LibraryHandle library)
{
    return ModulePath(static_cast<HMODULE>(library));
}

std::string ExecutablePath()
{
    // A null module names the running executable.
    return ModulePath(nullptr);
}

void SleepMilliseconds(std::uint32_t milliseconds)
{
    Sleep(milliseconds);
}

std::int64_t PerformanceCounter()
{
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // Counts in ticks at the rate QueryPerformanceFrequency reports, not in the nanoseconds of the
    // POSIX counter.
    return counter.QuadPart;
}

TimeOfDay UtcTimeOfDay()
{
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    return TimeOfDay{utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds};
}

}  // namespace RuDad::Platform
