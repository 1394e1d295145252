#include "pae-host/VisaLibrary.h"

#include <filesystem>

namespace RuDad::PaeHost {

VisaLibrary::VisaLibrary(const std::string& programDirectory)
{
    library = Platform::LoadSharedLibrary(PAE_VISA_LIBRARY_FILE_NAME);
    if (library) {
        origin = std::string(PAE_VISA_LIBRARY_FILE_NAME) + " found by the system's library search";
        return;
    }
    const std::string beside = (std::filesystem::path(programDirectory) / PAE_VISA_LIBRARY_FILE_NAME).string();
    library = Platform::LoadSharedLibrary(beside.c_str());
    if (library) {
        origin = beside;
    }
}

VisaLibrary::~VisaLibrary()
{
    if (library) {
        Platform::FreeSharedLibrary(library);
    }
}

}  // namespace RuDad::PaeHost
