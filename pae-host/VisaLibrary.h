// The VISA library the plug-in will use, loaded first by pae-host so that it can
// name it and talk to the supply itself through it.
//
// The plug-in loads the VISA library by its bare file name (libvisa.so), so the
// system's library search decides which one it gets. When that search finds
// one (LD_LIBRARY_PATH, the system's library directories), that one is used, for
// instance a real VISA installation. When it finds none, our library, beside
// pae-host or in the installation's library folder, is loaded by its full path;
// the plug-in's later load by the bare name then finds it already loaded under
// its soname (libvisa.so) and uses it.
#pragma once

#include "platform/Platform.h"
#include "visa.h"

#include <string>

namespace RuDad::PaeHost {

class VisaLibrary {
public:
    // Keeps the library loaded while this object lives; it must outlive the module.
    explicit VisaLibrary(const std::string& programDirectory);
    ~VisaLibrary();
    VisaLibrary(const VisaLibrary&) = delete;
    VisaLibrary& operator=(const VisaLibrary&) = delete;

    // False when no library loaded or one lacks a function pae-host needs; Problem() says which.
    bool Usable() const { return problem.empty(); }
    const std::string& Problem() const { return problem; }
    // The file loaded, for the user.
    const std::string& File() const { return file; }

    viOpenDefaultRM_t OpenDefaultRM = nullptr;
    viOpen_t Open = nullptr;
    viClose_t Close = nullptr;
    viWrite_t Write = nullptr;
    viRead_t Read = nullptr;
    viSetAttribute_t SetAttribute = nullptr;
    viParseRsrcEx_t ParseRsrcEx = nullptr;  // may be null
    decltype(&::viClear) Clear = nullptr;   // may be null

private:
    template <typename Function>
    void Bind(Function& function, const char* name, bool required);

    Platform::LibraryHandle library = nullptr;
    std::string file;
    std::string problem;
};

}  // namespace RuDad::PaeHost
