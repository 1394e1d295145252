// The VISA library against the simulated DC supply, with the settings and
// exchanges the plug-in uses. The simulator program comes in DCSUPPLY_SIM.
#include "visa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class Simulator {
public:
    Simulator() {
        const char* program = std::getenv("DCSUPPLY_SIM");
        if (program == nullptr) {
            return;
        }
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char* argv[] = {const_cast<char*>(program), const_cast<char*>("--port"), const_cast<char*>("0"), nullptr};
        const int spawned = ::posix_spawn(&pid_, program, &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(pipeFds[0]);
            return;
        }
        FILE* output = ::fdopen(pipeFds[0], "r");
        char line[128] = {};
        unsigned port = 0;
        if (std::fgets(line, sizeof line, output) != nullptr &&
            std::sscanf(line, "dcsupply-sim listening on 127.0.0.1 port %u", &port) == 1) {
            port_ = port;
        }
        std::fclose(output);
    }
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    unsigned Port() const { return port_; }

private:
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

// Writes a command as the plug-in does and reads its reply the same way.
ViStatus Query(ViSession session, const std::string& command, std::string& reply) {
    const std::string message = command + "\n";
    ViUInt32 count = 0;
    const ViStatus written = viWrite(session, reinterpret_cast<ViConstBuf>(message.data()),
                                     static_cast<ViUInt32>(message.size()), &count);
    if (written != VI_SUCCESS) {
        return written;
    }
    char buffer[1024] = {};
    const ViStatus read = viRead(session, reinterpret_cast<ViPBuf>(buffer), 1023, &count);
    reply.assign(buffer, count);
    return read;
}

TEST(VisaAgainstSimulator, SessionOfThePlugInQueriesTheSupply) {
    Simulator simulator;
    ASSERT_NE(simulator.Port(), 0u) << "set DCSUPPLY_SIM to the simulator program";
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(simulator.Port()) + "::SOCKET";
    ViSession session = VI_NULL;
    ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NULL, 100, &session), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TERMCHAR, 0x0A), VI_SUCCESS);

    std::string reply;
    EXPECT_EQ(Query(session, "*IDN?", reply), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(std::count(reply.begin(), reply.end(), ','), 3) << reply;
    EXPECT_EQ(Query(session, "MEAS:VOLT?", reply), VI_SUCCESS_TERM_CHAR);
    char* end = nullptr;
    std::strtod(reply.c_str(), &end);
    EXPECT_EQ(std::string(end), "\n") << reply;

    ViUInt16 statusByte = 0xFFFF;
    EXPECT_EQ(viReadSTB(session, &statusByte), VI_SUCCESS);
    EXPECT_LE(statusByte, 0xFF);
    EXPECT_EQ(viClose(session), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

}  // namespace
