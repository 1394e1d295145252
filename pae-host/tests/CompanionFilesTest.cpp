#include "pae-host/CompanionFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace RuDad::PaeHost {
namespace {

namespace fs = std::filesystem;

// A program folder and the installation's library folder relative to it, with
// the named files in them.
class CompanionFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Named apart from every other run, which may be going on at the same time.
        root = fs::temp_directory_path() /
               ("pae-companions-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(std::random_device()()));
        fs::remove_all(root);
        program = root / "bin";
        library = (program / PAE_LIBRARY_DIR_FROM_PROGRAM).lexically_normal();
        fs::create_directories(program);
        fs::create_directories(library);
    }
    void TearDown() override { fs::remove_all(root); }

    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

    fs::path root;
    fs::path program;
    fs::path library;
};

TEST_F(CompanionFilesTest, BesideTheProgramComesFirst)
{
    Touch(program / "Pae.so");
    Touch(library / "Pae.so");
    EXPECT_EQ(fs::path(FindCompanion(program.string(), "Pae.so")), program / "Pae.so");
}

TEST_F(CompanionFilesTest, TheInstallationsLibraryFolderServesWhenNothingIsBeside)
{
    Touch(library / "libvisa.so");
    EXPECT_EQ(fs::path(FindCompanion(program.string(), "libvisa.so")), library / "libvisa.so");
}

TEST_F(CompanionFilesTest, AMissingFileIsNamedBesideTheProgram)
{
    EXPECT_EQ(fs::path(FindCompanion(program.string(), "Pae.so")), program / "Pae.so");
}

}  // namespace
}  // namespace RuDad::PaeHost
