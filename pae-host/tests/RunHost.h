// Runs pae-host as a user would and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// A file name of the running test's own, so that tests may run in parallel.
inline std::string TestFile(const std::string& name)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test ? std::string(test->test_suite_name()) + "_" + test->name() : "none";
    for (char& c : owner) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return testing::TempDir() + "pae_host_" + owner + "_" + name;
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
// `folder` the current folder it runs in.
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
    const std::string change = folder.empty() ? std::string() : "cd /d " + Quoted(folder) + " && ";
#else
    const std::string change = folder.empty() ? std::string() : "cd " + Quoted(folder) + " && ";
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
