// Runs pae-host as a user would and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace RuDad::PaeHost {

struct HostRun {
    bool succeeded;
    std::string out;
    std::string err;
    int exitCode;  // -1 when the program did not end by itself
};

inline std::string ReadWholeFile(const std::string& path)
{
    // Text mode: the Windows build writes its lines ending in CR LF.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The running test's own folder, made at its first use and removed with all it
// holds when the test ends, so that tests may run in parallel and no run sees
// what an earlier one left.
class TestFolders : public testing::EmptyTestEventListener {
public:
    static TestFolders& Instance()
    {
        static TestFolders* const folders = [] {
            auto* const listener = new TestFolders;
            testing::UnitTest::GetInstance()->listeners().Append(listener);
            return listener;
        }();
        return *folders;
    }

    const std::string& Current()
    {
        if (current.empty()) {
            std::random_device random;
            for (int attempt = 0; attempt < 100 && current.empty(); ++attempt) {
                const std::filesystem::path candidate =
                    std::filesystem::path(testing::TempDir()) / ("pae_host_" + std::to_string(random()));
                if (std::filesystem::create_directory(candidate)) {
                    current = candidate.string();
                }
            }
            EXPECT_FALSE(current.empty()) << "no folder of the test's own in " << testing::TempDir();
        }
        return current;
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        if (!current.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(current, ignored);
            current.clear();
        }
    }

private:
    std::string current;
};

// Registered before the first test starts.
inline TestFolders& testFolders = TestFolders::Instance();

// A path in the running test's own folder.
inline std::string TestFile(const std::string& name)
{
    return (std::filesystem::path(TestFolders::Instance().Current()) / name).string();
}

// The running test's own folder, without a trailing separator: a backslash
// before a closing quote would make the quote part of the argument on Windows.
inline std::string TestFolder()
{
    return TestFolders::Instance().Current();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// `arguments` follow the program name, already quoted where needed; `standardOutput`
// is where its standard output goes (by default a file of the test's own), and
// `folder` the current folder it runs in (by default the test's own).
inline HostRun RunHost(const std::string& arguments, std::string standardOutput = std::string(),
                       const std::string& folder = std::string())
{
    const std::string out = TestFile("stdout.txt");
    const std::string err = TestFile("stderr.txt");
    if (standardOutput.empty()) {
        standardOutput = out;
        std::remove(out.c_str());
    }
#if defined(_WIN32)
    const std::string change = "cd /d " + Quoted(folder.empty() ? TestFolder() : folder) + " && ";
#else
    const std::string change = "cd " + Quoted(folder.empty() ? TestFolder() : folder) + " && ";
#endif
    const std::string command = change + Quoted(PAE_HOST_PATH) + " " + arguments + " >" + Quoted(standardOutput) +
                                " 2>" + Quoted(err);
#if defined(_WIN32)
    // cmd.exe drops the first and the last quote of a command that starts with one.
    const int status = std::system(Quoted(command).c_str());
    const int exitCode = status;
#else
    const int status = std::system(command.c_str());
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return HostRun{status == 0, ReadWholeFile(out), ReadWholeFile(err), exitCode};
}

}  // namespace RuDad::PaeHost
