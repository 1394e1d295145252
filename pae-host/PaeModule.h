// The plug-in module loaded by path, with its twelve entry points resolved.
#pragma once

#include "Pae.h"
#include "platform/Platform.h"

#include <string>

namespace RuDad::PaeHost {

class PaeModule {
public:
    // Throws std::runtime_error naming the path when the module does not load
    // or lacks one of the entry points.
    explicit PaeModule(const std::string& path);
    ~PaeModule();
    PaeModule(const PaeModule&) = delete;
    PaeModule& operator=(const PaeModule&) = delete;

    const std::string& Path() const { return path; }

    decltype(&::RuDadOnLoadDll) OnLoadDll = nullptr;
    decltype(&::RuDadOnUnloadDll) OnUnloadDll = nullptr;
    decltype(&::RuDadGetVersion) GetVersion = nullptr;
    decltype(&::RuDadGetNumberOfTaskTypes) GetNumberOfTaskTypes = nullptr;
    decltype(&::RuDadGetTaskTypes) GetTaskTypes = nullptr;
    decltype(&::RuDadGetUnit) GetUnit = nullptr;
    decltype(&::RuDadGetNumberOfHumanNames) GetNumberOfHumanNames = nullptr;
    decltype(&::RuDadGetTraceRequirements) GetTraceRequirements = nullptr;
    decltype(&::RuDadGetInterruptRequests) GetInterruptRequests = nullptr;
    decltype(&::RuDadInterruptCallback) InterruptCallback = nullptr;
    decltype(&::RuDadCalculateTrace) CalculateTrace = nullptr;
    decltype(&::RuDadGetErrorInfo) GetErrorInfo = nullptr;

    // The module's message for a result code.
    std::string ErrorText(RuDadResultCode code) const;

private:
    template <typename Function>
    void Resolve(Function& function, const char* name);

    std::string path;
    Platform::LibraryHandle library = nullptr;
};

}  // namespace RuDad::PaeHost
