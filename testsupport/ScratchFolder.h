#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace RuDad::Testing {

// A fresh folder of one test's own under the system's temporary folder, removed
// with all it holds when the test is done: tests of other runs and checkouts on
// the same machine never meet its files.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() / ("pae-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path() const { return path_.string(); }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace RuDad::Testing
