// The simulator over real TCP on loopback: in-process, and as the program others start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  // An answer has left the device once written: the next message does not interrupt it.
  client.sendLine("*IDN?");
  client.sendLine("SYST:ERR?");
  EXPECT_EQ(client.readLine(), "Pae Simulation,DC Supply Simulator,SIM0001,1.0");
  EXPECT_EQ(client.readLine(), "0,\"No error\"");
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

// The program itself, as the VISA library's and the plug-in's tests start it; standard error
// goes to the same pipe as standard output.
class Program {
 public:
  explicit Program(std::vector<std::string> arguments, std::optional<rlim_t> descriptorLimit = std::nullopt) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      if (descriptorLimit) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = *descriptorLimit;
        setrlimit(RLIMIT_NOFILE, &limit);
      }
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
    if (pid_ > 0 && !exited_) stop(SIGKILL);
    fclose(stdout_);
  }

  std::string readLine() {
    char line[512] = {};
    if (!fgets(line, sizeof line, stdout_)) return {};
    return line;
  }
  std::string readAll() {
    std::string text;
    for (std::string line = readLine(); !line.empty(); line = readLine()) text += line;
    return text;
  }
  // The port the first line announces for `address`; 0 when the line is not that announcement.
  std::uint16_t announcedPort(const std::string& address = "127.0.0.1") {
    const std::string line = readLine();
    const std::string prefix = "dcsupply-sim listening on " + address + " port ";
    if (line.substr(0, prefix.size()) != prefix || line.back() != '\n') return 0;
    return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
  }
  // CPU time the program has taken so far.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
      if (index >= 14) ticks += std::stol(field);  // utime and stime
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  int stop(int signal) {
    kill(pid_, signal);
    return exitCode();
  }
  int exitCode() {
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
    const std::uint16_t port = program.announcedPort();
    ASSERT_GT(port, 0);
    TcpClient client(port);
    EXPECT_EQ(client.query("INST:NSEL 4;*ESR?"), "8");
    EXPECT_NE(client.query("SYST:ERR?"), "-300,\"Device-specific error\"");  // the second reply is garbage
    EXPECT_EQ(client.query("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(program.stop(signal), 0);
  }
}

TEST(Program, ListensOnTheAddressGivenOnly) {
  Program program({"--listen", "127.0.0.2", "--port", "0"});
  const std::uint16_t port = program.announcedPort("127.0.0.2");
  ASSERT_GT(port, 0);
  TcpClient client(port, "127.0.0.2");
  EXPECT_EQ(client.query("VOLT 5 V;VOLT?"), "5");
  EXPECT_THROW(TcpClient{port}, std::runtime_error);  // 127.0.0.1 is not served
}

struct OptionCase {
  std::vector<std::string> arguments;
  int exitCode;
  std::string output;
};

TEST(Program, OptionsAnswerOrNameWhatIsWrong) {
  const OptionCase cases[] = {
      {{"--version"}, 0, "dcsupply-sim " PAE_VERSION_TEXT "\n"},
      {{"--verbose", "1"}, 2, "dcsupply-sim: unexpected argument \"1\" (--verbose takes no value)\n(see --help)\n"},
      {{"--verbose=1"}, 2, "dcsupply-sim: --verbose takes no value\n(see --help)\n"},
      {{"--port"}, 2, "dcsupply-sim: --port needs a value\n(see --help)\n"},
      {{"--port=70000"}, 2, "dcsupply-sim: bad value for --port: 70000\n(see --help)\n"},
      {{"--bogus", "1"}, 2, "dcsupply-sim: unknown option --bogus\n(see --help)\n"},
      // A documentation address that no interface has.
      {{"--listen", "192.0.2.1", "--port", "0"}, 1,
       "dcsupply-sim: cannot listen on 192.0.2.1 port 0: Cannot assign requested address\n"},
  };
  for (const OptionCase& option : cases) {
    Program program(option.arguments);
    EXPECT_EQ(program.readAll(), option.output) << option.arguments[0];
    EXPECT_EQ(program.exitCode(), option.exitCode) << option.arguments[0];
  }
}

// Under a low descriptor limit, more clients than it can hold: it answers what it can, refuses
// the rest at once instead of leaving them waiting, does not spin, and serves new clients once
// descriptors are free again.
TEST(Program, OutOfDescriptorsRefusesTheRestWithoutSpinningAndRecovers) {
  constexpr int kDescriptors = 32;
  constexpr int kClients = 40;
  Program program({"--port", "0"}, kDescriptors);
  const std::uint16_t port = program.announcedPort();
  ASSERT_GT(port, 0);
  // One exchange while descriptors are free: the sanitized build checks the first call
  // into a session through a pipe of its own, and would take the missing pipe for a fault.
  EXPECT_EQ(TcpClient(port).query("*OPC?"), "1");
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TcpClient>(port));
    clients.back()->sendLine("*IDN?");
  }
  int answered = 0;
  int refused = 0;
  for (auto& client : clients) {
    if (client->readLine()) {
      ++answered;
    } else {
      refused += client->closedByPeer(milliseconds(0)) ? 1 : 0;
    }
  }
  EXPECT_GT(answered, kDescriptors / 2);
  EXPECT_EQ(answered + refused, kClients);  // none left without an answer or a refusal

  // Spinning on the listener took most of a core; idle, it takes next to nothing.
  const double cpuBefore = program.cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(program.cpuSeconds() - cpuBefore, 0.25);

  clients.clear();
  std::vector<std::unique_ptr<TcpClient>> later;
  for (int i = 0; i < answered; ++i) later.push_back(std::make_unique<TcpClient>(port));
  for (auto& client : later) EXPECT_EQ(client->query("*OPC?"), "1");
  EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(Program, HelpDocumentsTheFaults) {
  Program program({"--help"});
  const std::string text = program.readAll();
  for (const char* item : {"--listen", "--version", "no access control","--reply-delay-ms", "--no-reply", "--drop-after", "--cut-reply", "--garbage-reply",
                           "--split-reply", "--push-error", "SIMulate:LOAD:CURRent", "SIMulate:FAULT:ERRor"}) {
    EXPECT_NE(text.find(item), std::string::npos) << item;
  }
}

}  // namespace
}  // namespace dcsim::test
