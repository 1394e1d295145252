// Makes sure the plug-in finds a VISA library.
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

#include <string>

namespace RuDad::PaeHost {

class VisaLibrary {
public:
    // Keeps the library loaded while this object lives; it must outlive the module.
    explicit VisaLibrary(const std::string& programDirectory);
    ~VisaLibrary();
    VisaLibrary(const VisaLibrary&) = delete;
    VisaLibrary& operator=(const VisaLibrary&) = delete;

    // Which library the plug-in will use, for the user; empty when none was found.
    const std::string& Origin() const { return origin; }

private:
    Platform::LibraryHandle library = nullptr;
    std::string origin;
};

}  // namespace RuDad::PaeHost
