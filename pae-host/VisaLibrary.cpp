#include "pae-host/VisaLibrary.h"

#include "pae-host/CompanionFiles.h"

namespace RuDad::PaeHost {

VisaLibrary::VisaLibrary(const std::string& programDirectory)
{
    library = Platform::LoadSharedLibrary(PAE_VISA_LIBRARY_FILE_NAME);
    if (library) {
        origin = std::string(PAE_VISA_LIBRARY_FILE_NAME) + " found by the system's library search";
        return;
    }
    const std::string ours = FindCompanion(programDirectory, PAE_VISA_LIBRARY_FILE_NAME);
    library = Platform::LoadSharedLibrary(ours.c_str());
    if (library) {
        origin = ours;
    }
}

VisaLibrary::~VisaLibrary()
{
    if (library) {
        Platform::FreeSharedLibrary(library);
    }
}

}  // namespace RuDad::PaeHost
