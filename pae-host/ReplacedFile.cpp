/*
 * Writes a file through a ".partial" sibling that is then renamed over the target, so readers see
 * either the old text or the new text whole.
 */
#include "pae-host/ReplacedFile.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace RuDad::PaeHost {

void WriteReplacing(const std::string& path, const std::string& text)
{
    const std::string partial = path + ".partial";
    {
        std::ofstream file(partial, std::ios::binary);
        file << text;
        // Closing before the check flushes the stream, so a failed write shows in the stream's
        // state.
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw std::runtime_error(path + ": cannot write the file");
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        throw std::runtime_error(path + ": cannot replace the file");
    }
}

}  // namespace RuDad::PaeHost
