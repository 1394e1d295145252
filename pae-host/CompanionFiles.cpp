/*
 * Finds the running program's folder and the companion files expected beside it or in an
 * installation's library folder relative to it, preferring the copy beside the program.
 */
#include "pae-host/CompanionFiles.h"

#include "platform/Platform.h"

#include <filesystem>

namespace RuDad::PaeHost {

std::string ProgramDirectory(const char* argv0)
{
    std::string executable = Platform::ExecutablePath();
    // When the platform call yields an empty path, argv0 made absolute against the current folder
    // is used instead.
    if (executable.empty()) {
        executable = std::filesystem::absolute(argv0).string();
    }
    return std::filesystem::path(executable).parent_path().string();
}

std::string FindCompanion(const std::string& programDirectory, const std::string& fileName)
{
    const std::filesystem::path beside = std::filesystem::path(programDirectory) / fileName;
    const std::filesystem::path installed =
        (std::filesystem::path(programDirectory) / PAE_LIBRARY_DIR_FROM_PROGRAM / fileName).lexically_normal();
    // Errors from exists count as absent rather than being thrown.
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) {
        return installed.string();
    }
    return beside.string();
}

}  // namespace RuDad::PaeHost
