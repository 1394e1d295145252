/*
 * Loads the VISA library by bare file name through the system's search first, and through its
 * companion path beside the program only when that fails, then binds its functions into the public
 * pointers. A failure is kept as the problem text, not thrown, and the first one recorded stays,
 * so the caller checks Usable() before using any pointer.
 */
#include "pae-host/VisaLibrary.h"

#include "pae-host/CompanionFiles.h"

namespace RuDad::PaeHost {

VisaLibrary::VisaLibrary(const std::string& programDirectory)
{
    library = Platform::LoadSharedLibrary(PAE_VISA_LIBRARY_FILE_NAME);
    if (!library) {
        const std::string beside = FindCompanion(programDirectory, PAE_VISA_LIBRARY_FILE_NAME);
        library = Platform::LoadSharedLibrary(beside.c_str());
        if (!library) {
            problem = "no VISA library: the system's library search finds no " + std::string(PAE_VISA_LIBRARY_FILE_NAME) +
                      ", and " + beside + " does not load (" + Platform::LastLoadError() + ")";
            return;
        }
    }
    // The path the platform reports for the loaded library, else the bare name, so messages always
    // name some file.
    file = Platform::LibraryPath(library);
    if (file.empty()) {
        file = PAE_VISA_LIBRARY_FILE_NAME;
    }
    Bind(OpenDefaultRM, "viOpenDefaultRM", true);
    Bind(Open, "viOpen", true);
    Bind(Close, "viClose", true);
    Bind(Write, "viWrite", true);
    Bind(Read, "viRead", true);
    Bind(SetAttribute, "viSetAttribute", true);
    // These two are optional: a null result leaves the problem text unset.
    Bind(ParseRsrcEx, "viParseRsrcEx", false);
    Bind(Clear, "viClear", false);
}

VisaLibrary::~VisaLibrary()
{
    if (library) {
        Platform::FreeSharedLibrary(library);
    }
}

template <typename Function>
void VisaLibrary::Bind(Function& function, const char* name, bool required)
{
    function = reinterpret_cast<Function>(Platform::FindSymbol(library, name));
    // Only the first missing required function is reported; later misses keep the earlier text.
    if (!function && required && problem.empty()) {
        problem = "the VISA library " + file + " has no function " + name;
    }
}

}  // namespace RuDad::PaeHost
