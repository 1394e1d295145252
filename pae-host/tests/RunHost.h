// Runs pae-host as a user would and captures what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace RuDad::PaeHost {

struct HostRun {
    bool succeeded;
    std::string out;
    std::string err;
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

// `arguments` follow the program name, already quoted where needed.
inline HostRun RunHost(const std::string& arguments)
{
    const std::string out = TestFile("stdout.txt");
    const std::string err = TestFile("stderr.txt");
    const std::string command =
        Quoted(PAE_HOST_PATH) + " " + arguments + " >" + Quoted(out) + " 2>" + Quoted(err);
#if defined(_WIN32)
    // cmd.exe drops the first and the last quote of a command that starts with one.
    const int status = std::system(Quoted(command).c_str());
#else
    const int status = std::system(command.c_str());
#endif
    return HostRun{status == 0, ReadWholeFile(out), ReadWholeFile(err)};
}

}  // namespace RuDad::PaeHost
