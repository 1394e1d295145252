// Result files on a full disk: a small file system of its own where the system
// allows one (Linux, with the right to mount), else skipped.
#include "pae-host/tests/RunHost.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace RuDad::PaeHost {
namespace {

using testing::HasSubstr;

class FullDiskTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = TestFile("small-disk");
        std::filesystem::create_directories(folder);
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                         << "); the full disk is not tried";
        }
        mounted = true;
        // The file system is full once this fills it.
        WriteFile(folder + "/filler", std::string(56 * 1024, 'x'));
        WriteFile(folder + "/waves.csv", "previous\n");
    }

    void TearDown() override
    {
        if (mounted) {
            umount(folder.c_str());
        }
    }

    std::string folder;
    bool mounted = false;
};

TEST_F(FullDiskTest, CommandsFailAndLeaveTheFileAsItWas)
{
    const std::string waves = TestFile("full-disk-waves.csv");
    ASSERT_TRUE(RunHost("generate --points 400 --out " + Quoted(waves)).succeeded);
    for (const std::string& arguments :
         {"generate --points 400 --out " + Quoted(folder + "/waves.csv"),
          "calc --in " + Quoted(waves) + " --out " + Quoted(folder + "/waves.csv")}) {
        const HostRun run = RunHost(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_THAT(run.err, HasSubstr("waves.csv: cannot write: No space left on device")) << arguments;
        EXPECT_EQ(ReadWholeFile(folder + "/waves.csv"), "previous\n") << arguments;
        EXPECT_FALSE(std::filesystem::exists(folder + "/waves.csv.partial")) << arguments;
    }
}

}  // namespace
}  // namespace RuDad::PaeHost
