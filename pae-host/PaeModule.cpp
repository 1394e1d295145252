/*
 * Loads a plug-in shared library and binds each of its twelve entry points to a function-pointer
 * member, so callers call the plug-in through a PaeModule. The library stays loaded until the
 * object is destroyed. A failure to load it, or to find any entry point, throws and leaves nothing
 * loaded.
 */
#include "pae-host/PaeModule.h"

#include <filesystem>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

// A bare file name is a file in the current folder, as a user means it; the
// system's library search would look elsewhere.
std::string LoadablePath(const std::string& path)
{
    // A path with no folder part, such as "plugin.so", that names an existing file becomes its
    // absolute path; anything else passes through unchanged. The error_code overload keeps
    // is_regular_file from throwing on a bad name.
    const std::filesystem::path name(path);
    std::error_code error;
    if (!name.has_parent_path() && std::filesystem::is_regular_file(name, error)) {
        return std::filesystem::absolute(name).string();
    }
    return path;
}

}  // namespace

PaeModule::PaeModule(const std::string& modulePath) : path(modulePath)
{
    library = Platform::LoadSharedLibrary(LoadablePath(path).c_str());
    if (!library) {
        throw std::runtime_error("cannot load the plug-in module " + path + ": " + Platform::LastLoadError());
    }
    try {
        Resolve(OnLoadDll, "RuDadOnLoadDll");
        Resolve(OnUnloadDll, "RuDadOnUnloadDll");
        Resolve(GetVersion, "RuDadGetVersion");
        Resolve(GetNumberOfTaskTypes, "RuDadGetNumberOfTaskTypes");
        Resolve(GetTaskTypes, "RuDadGetTaskTypes");
        Resolve(GetUnit, "RuDadGetUnit");
        Resolve(GetNumberOfHumanNames, "RuDadGetNumberOfHumanNames");
        Resolve(GetTraceRequirements, "RuDadGetTraceRequirements");
        Resolve(GetInterruptRequests, "RuDadGetInterruptRequests");
        Resolve(InterruptCallback, "RuDadInterruptCallback");
        Resolve(CalculateTrace, "RuDadCalculateTrace");
        Resolve(GetErrorInfo, "RuDadGetErrorInfo");
    } catch (...) {
        // The destructor does not run when the constructor throws, so the library is freed here
        // before the error goes on.
        Platform::FreeSharedLibrary(library);
        throw;
    }
}

PaeModule::~PaeModule()
{
    Platform::FreeSharedLibrary(library);
}

template <typename Function>
void PaeModule::Resolve(Function& function, const char* name)
{
    function = reinterpret_cast<Function>(Platform::FindSymbol(library, name));
    if (!function) {
        throw std::runtime_error("the plug-in module " + path + " has no entry point " + name);
    }
}

std::string PaeModule::ErrorText(RuDadResultCode code) const
{
    // The zero-filled buffer is returned as text, so the message reads empty when the call writes
    // nothing into it.
    char buffer[PAE_TEXT_BUFFER_SIZE] = {};
    char* text = buffer;
    GetErrorInfo(static_cast<uint32_t>(code), &text);
    return buffer;
}

}  // namespace RuDad::PaeHost
