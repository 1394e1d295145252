// The simulator over real TCP on loopback: in-process, and as the program others start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ServerThread.h"
#include "TcpClient.h"

namespace dcsim::test {
namespace {

using std::chrono::milliseconds;

TEST(TcpEndToEnd, ClientsShareTheInstrumentButGetTheirOwnReplies) {
  ServerThread server;
  TcpClient first(server.port());
  TcpClient second(server.port());
  first.write("INST:NSEL 2\r\nVOLT 12.5;OUTP 1\r\n");
  EXPECT_EQ(first.query("*OPC?"), "1");
  EXPECT_EQ(second.query("INST:NSEL?;VOLT?"), "2;12.5");
  EXPECT_EQ(second.query("INST OUT2;MEAS:CURR?"), "0.125");
  EXPECT_EQ(second.query("BOGUS;*OPC?"), "1");  // the reply shows the error is in
  EXPECT_EQ(first.query("SYST:ERR?"), "-113,\"Undefined header\"");
  const std::string identity = first.query("*IDN?");
  EXPECT_EQ(first.query("*IDN?;*STB?"), identity + ";16");
}

TEST(TcpEndToEnd, LateReplyStillArrivesAfterTheClientGaveUp) {
  ServerThread server;
  TcpClient client(server.port());
  client.sendLine("SIM:FAULT:DEL 300,1");
  client.sendLine("VOLT?");
  EXPECT_EQ(client.readLine(milliseconds(50)), std::nullopt);  // the client's time-out
  EXPECT_EQ(client.readLine(), "0");
  EXPECT_EQ(client.query("*OPC?"), "1");
}

TEST(TcpEndToEnd, SplitReplyArrivesInSeveralSegments) {
  ServerThread server;
  TcpClient client(server.port());
  client.sendLine("SIM:FAULT:SPL 10");
  client.sendLine("*IDN?");
  const std::string firstSegment = client.readChunk(milliseconds(2000));
  EXPECT_EQ(firstSegment.size(), 10u);
  EXPECT_EQ(firstSegment + client.readLine().value_or(""), "Pae Simulation,DC Supply Simulator,SIM0001,1.0");
}

TEST(TcpEndToEnd, DroppedAndCutConnectionsCloseAndOthersGoOn) {
  ServerThread server;
  {
    TcpClient client(server.port());
    client.sendLine("SIM:FAULT:CUT 1");
    client.sendLine("*IDN?");
    EXPECT_EQ(client.readLine(), std::nullopt);
    EXPECT_TRUE(client.closedByPeer());
  }
  TcpClient victim(server.port());
  TcpClient bench(server.port());
  EXPECT_EQ(bench.query("SIM:FAULT:DROP 0;*OPC?"), "1");
  victim.sendLine("*IDN?");
  EXPECT_TRUE(victim.closedByPeer());
  EXPECT_EQ(bench.query("*OPC?"), "1");
}

// The program itself, as the VISA library's and the plug-in's tests start it.
class Program {
 public:
  explicit Program(std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(DCSUPPLY_SIM_PATH)};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(DCSUPPLY_SIM_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    stdout_ = fdopen(out[0], "r");
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fclose(stdout_);
  }

  std::string readLine() {
    char line[512] = {};
    if (!fgets(line, sizeof line, stdout_)) return {};
    return line;
  }
  int stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  bool exited_ = false;
};

TEST(Program, AnnouncesItsPortFirstAndStopsCleanlyOnSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    Program program({"--port", "0", "--outputs", "4", "--push-error", "-300", "--garbage-reply", "2"});
    const std::string first = program.readLine();
    const std::string prefix = "dcsupply-sim listening on 127.0.0.1 port ";
    ASSERT_EQ(first.substr(0, prefix.size()), prefix);
    ASSERT_EQ(first.back(), '\n');
    const int port = std::stoi(first.substr(prefix.size()));
    ASSERT_GT(port, 0);
    TcpClient client(static_cast<std::uint16_t>(port));
    EXPECT_EQ(client.query("INST:NSEL 4;*ESR?"), "8");
    EXPECT_NE(client.query("SYST:ERR?"), "-300,\"Device-specific error\"");  // the second reply is garbage
    EXPECT_EQ(client.query("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(program.stop(signal), 0);
  }
}

TEST(Program, HelpDocumentsTheFaults) {
  Program program({"--help"});
  std::string text;
  for (std::string line = program.readLine(); !line.empty(); line = program.readLine()) text += line;
  for (const char* item : {"--reply-delay-ms", "--no-reply", "--drop-after", "--cut-reply", "--garbage-reply",
                           "--split-reply", "--push-error", "SIMulate:LOAD:CURRent", "SIMulate:FAULT:ERRor"}) {
    EXPECT_NE(text.find(item), std::string::npos) << item;
  }
}

}  // namespace
}  // namespace dcsim::test
