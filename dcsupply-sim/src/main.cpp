// dcsupply-sim: a simulated multi-output DC power supply that speaks SCPI over TCP.

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "HislipServer.h"
#include "Instrument.h"
#include "TcpServer.h"
#include "TimerQueue.h"
#ifdef DCSIM_USB_GADGET
#include "UsbGadget.h"
#endif
#include "Vxi11Server.h"

namespace {

// Printed verbatim by --help and -h, then the process exits with status 0. The stdout lines it
// promises must stay in step with the printf calls in main.
constexpr const char* kUsage = R"(Usage: dcsupply-sim [options]

A simulated DC power supply that speaks SCPI and IEEE 488.2 over TCP, on 127.0.0.1 unless
--listen names another address. It has no access control: whoever reaches the port drives it.
The first line on standard output is "dcsupply-sim listening on <address> port <N>".
With --vxi11 it serves VXI-11 as well and the next line names the core channel's port;
with --hislip it serves HiSLIP as well and a line names that port.
Stops cleanly on SIGTERM or SIGINT. An option's value follows it or is joined with "=".

  --help, -h            this text
  --version             the version of this program

Instrument:
  --listen ADDRESS      address to listen on (default 127.0.0.1), IPv4 or IPv6 ("::1",
                        "0.0.0.0" for every interface) or a host name
  --port N              TCP port (default 5025; 0 picks a free port)
  --outputs N           number of outputs (default 3)
  --load-ohms R         resistive load on every output at start, ohms (default 100)
  --max-voltage V       highest voltage setting (default 32)
  --max-current A       highest current limit (default 10; the limit starts at 5)
  --slew-ms MS          time a voltage change takes to settle (default 0);
                        *OPC?, *OPC and *WAI wait for it
  --resolution DIGITS   readings with DIGITS significant digits, as "+2.81000E-01"
                        (default 0: full double precision, shortest exact form)
  --verbose             log every received line and every reply on standard error
  --vxi11               also serve VXI-11 (TCPIP0::<address>::inst0::INSTR): the core
                        channel on a free port, found through the port mapper on
                        port 111 (its own when it can bind that port, otherwise the
                        system's, with which it registers); one simulator per machine
  --no-vxi11            serve the socket port only (the default)
  --hislip [PORT]       also serve HiSLIP (TCPIP0::<address>::hislip0::INSTR, or
                        hislip0,PORT for another port than 4880) on PORT (default
                        4880; 0 picks a free one): synchronized mode, locks shared
                        with VXI-11, service requests as "*SRE" enables them
  --usb-ffs FOLDER      also be a USBTMC/USB488 device (USB0::<vendor>::<product>::<serial>::INSTR)
                        through the FunctionFS instance mounted at FOLDER (Linux, a USB device
                        controller or dummy_hcd; scripts/usb-gadget.sh sets the gadget up). A
                        further line says when the function is ready to be bound.

Fault injection (each also available as a SIMulate:FAULT command, see below):
  --reply-delay-ms MS   delay every reply by MS (also longer than a client's time-out;
                        the late reply is still sent)
  --no-reply HEADER     never answer this query, e.g. "*OPC?" or "MEAS:CURR?"
  --drop-after N        close the connection that receives the message after the next N
                        (counted over all connections)
  --cut-reply N         send only the first half of the N-th reply, then close the connection
  --garbage-reply N     replace the N-th reply by a line that is no valid response
  --split-reply BYTES   send every reply in pieces of BYTES, 5 ms apart (separate TCP segments)
  --push-error CODE     put this SCPI error into the error queue at start (repeatable)

Simulator-only commands:
  SIMulate:LOAD:CURRent <out>,<amps>     the load of output <out> draws <amps>
  SIMulate:LOAD:RESistance <out>,<ohms>  back to a resistive load of <ohms>
  SIMulate:SLEW <ms> / SIMulate:SLEW?    slew time of voltage changes
  SIMulate:FAULT:DELay <ms>[,<count>]    delay replies (only the next <count> when given; 0 ms: off)
  SIMulate:FAULT:NOREPly "<header>"      no reply to that query ("" for off)
  SIMulate:FAULT:DROP <n>                as --drop-after
  SIMulate:FAULT:CUT <n>                 as --cut-reply
  SIMulate:FAULT:GARBage <n>             as --garbage-reply
  SIMulate:FAULT:SPLit <bytes>           as --split-reply (0: off)
  SIMulate:FAULT:ERRor <code>[,"<text>"] push an error; it sets its class's event status bit
  SIMulate:FAULT:CLEar                   disarm every fault
)";

// The server that the signal handler asks to stop. It is set only while the server inside main's
// try block exists, so a signal arriving before or after that window does nothing here.
dcsim::TcpServer* g_server = nullptr;

// Installed for both SIGTERM and SIGINT. It only asks the server to stop, and server.run() then
// returns in main.
void onSignal(int) {
  if (g_server) g_server->requestStop();
}

// The parsed command line. An empty optional means the option was not given: armFaults arms only
// the faults present, and no HiSLIP server is made without hislipPort. An empty usbFunctionFs
// means no USB function.
struct Options {
  std::string listen = "127.0.0.1";
  int port = 5025;
  bool verbose = false;
  bool vxi11 = false;
  std::optional<int> hislipPort;
  std::string usbFunctionFs;
  dcsim::InstrumentConfig instrument;
  std::optional<long> replyDelayMs;
  std::string noReply;
  std::optional<long> dropAfter;
  std::optional<long> cutReply;
  std::optional<long> garbageReply;
  // Always handed to splitReplies, even when it is 0, which the usage text calls off.
  long splitBytes = 0;
  std::vector<int> errors;
};

// Exit status 2 marks a usage error. main returns 1 for runtime failures, and --help and --version
// exit with 0.
[[noreturn]] void usageError(const std::string& message) {
  std::cerr << "dcsupply-sim: " << message << "\n(see --help)\n";
  std::exit(2);
}

// strtod must consume the whole text and the result must lie in [min, max]. "12abc" stops at 'a'
// and is rejected, an empty text leaves end == text and is rejected, and "1e3" for --port gives
// 1000 and is accepted.
double numberArgument(const std::string& option, const char* text, double min, double max) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || value < min || value > max) usageError("bad value for " + option + ": " + text);
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  dcsim::SupplyConfig& supply = options.instrument.supply;
  std::string option;
  std::string value;
  // Captures option and value by reference, so each handler must run only after the loop has
  // stored that option's value.
  const auto number = [&](double min, double max) { return numberArgument(option, value.c_str(), min, max); };
  // Integer options accept up to 1e9, and the cast drops any fraction: "2.9" becomes 2.
  const auto count = [&](long min) { return static_cast<long>(number(static_cast<double>(min), 1e9)); };
  const auto help = [] {
    std::cout << kUsage;
    std::exit(0);
  };
  // Options that take no value. The lookup uses the name left after any "=value" has been split
  // off.
  const std::map<std::string, std::function<void()>> flags = {
      {"--help", help},
      {"-h", help},
      {"--version",
       [] {
         // PAE_VERSION_TEXT must expand to a string literal, because adjacent literals are joined
         // at compile time.
         std::cout << "dcsupply-sim " PAE_VERSION_TEXT "\n";
         std::exit(0);
       }},
      {"--verbose", [&] { options.verbose = true; }},
      {"--vxi11", [&] { options.vxi11 = true; }},
      {"--no-vxi11", [&] { options.vxi11 = false; }},
  };
  // Options that need a value, either joined with "=" or taken from the next argument.
  const std::map<std::string, std::function<void()>> withValue = {
      {"--listen", [&] { options.listen = value; }},
      {"--usb-ffs", [&] { options.usbFunctionFs = value; }},
      {"--port", [&] { options.port = static_cast<int>(number(0, 65535)); }},
      {"--outputs", [&] { supply.outputs = static_cast<int>(number(1, 99)); }},
      {"--load-ohms", [&] { supply.loadResistance = number(1e-6, 1e9); }},
      {"--max-voltage", [&] { supply.maxVoltage = number(0, 1e6); }},
      {"--max-current", [&] { supply.maxCurrent = number(0, 1e6); }},
      {"--slew-ms", [&] { supply.slew = std::chrono::milliseconds(count(0)); }},
      {"--resolution", [&] { options.instrument.resolutionDigits = static_cast<int>(number(0, 17)); }},
      {"--reply-delay-ms", [&] { options.replyDelayMs = count(0); }},
      {"--no-reply", [&] { options.noReply = value; }},
      {"--drop-after", [&] { options.dropAfter = count(0); }},
      {"--cut-reply", [&] { options.cutReply = count(1); }},
      {"--garbage-reply", [&] { options.garbageReply = count(1); }},
      {"--split-reply", [&] { options.splitBytes = count(0); }},
      {"--push-error", [&] { options.errors.push_back(static_cast<int>(number(-32768, 32767))); }},
  };
  // Remembers the last valueless flag, so "--verbose 3" gets the hint that --verbose takes no
  // value. Any option that consumes a value clears it.
  std::string previousFlag;
  for (int i = 1; i < argc; ++i) {
    option = argv[i];
    std::optional<std::string> joined;
    // Only arguments that start with "--" are split, at the first "=". "--port=5025" becomes
    // option "--port" with joined value "5025", while "-h=x" stays whole and is reported as
    // unknown.
    if (const std::size_t equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
      joined = option.substr(equals + 1);
      option.resize(equals);
    }
    // --hislip takes its port only when one follows.
    if (option == "--hislip") {
      // The next argument is taken as the port only when it starts with a digit. "--hislip 4881"
      // uses 4881, while "--hislip --verbose" uses 4880 and leaves --verbose for the next
      // iteration.
      const bool portFollows = i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]));
      value = joined ? *joined : portFollows ? argv[++i] : "4880";
      options.hislipPort = static_cast<int>(number(0, 65535));
      previousFlag.clear();
      continue;
    }
    if (const auto flag = flags.find(option); flag != flags.end()) {
      // "--verbose=1" is rejected rather than silently ignoring the value.
      if (joined) usageError(option + " takes no value");
      flag->second();
      previousFlag = option;
      continue;
    }
    const auto handler = withValue.find(option);
    if (handler == withValue.end()) {
      // A leading dash means an unrecognised option. Anything else is a stray argument, e.g. a
      // value after a flag that takes none.
      if (option.rfind('-', 0) == 0) usageError("unknown option " + option);
      usageError("unexpected argument \"" + option + "\"" +
                 (previousFlag.empty() ? "" : " (" + previousFlag + " takes no value)"));
    }
    previousFlag.clear();
    if (joined) {
      value = *joined;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      usageError(option + " needs a value");
    }
    handler->second();
  }
  // Keeps the starting limit within range. With --max-current 2 and the starting limit of 5 from
  // the usage text, the limit begins at 2.
  if (supply.defaultCurrentLimit > supply.maxCurrent) supply.defaultCurrentLimit = supply.maxCurrent;
  return options;
}

bool isLoopback(const std::string& address) { return address.rfind("127.", 0) == 0 || address == "::1"; }

// Runs before any connection exists, so the first message already meets the faults. --no-reply is
// resolved through findCommand, so an unknown query exits with status 2 at start. Errors are
// pushed in the order given.
void armFaults(const Options& options, dcsim::Instrument& instrument) {
  dcsim::FaultInjector& faults = instrument.faults();
  if (options.replyDelayMs) faults.setReplyDelay(std::chrono::milliseconds(*options.replyDelayMs));
  if (!options.noReply.empty()) {
    const auto command = instrument.findCommand(options.noReply);
    if (!command) usageError("--no-reply: unknown query " + options.noReply);
    faults.setSilenced(command);
  }
  if (options.dropAfter) faults.dropAfter(*options.dropAfter);
  if (options.cutReply) faults.cutReply(*options.cutReply);
  if (options.garbageReply) faults.garbleReply(*options.garbageReply);
  faults.splitReplies(static_cast<std::size_t>(options.splitBytes));
  for (int error : options.errors) instrument.status().pushError(error);
}

}  // namespace

int main(int argc, char** argv) {
  // Bad options exit here, before any socket is opened or any instrument is built.
  const Options options = parseOptions(argc, argv);
  dcsim::TimerQueue timers;
  dcsim::Instrument instrument(options.instrument, timers);
  armFaults(options, instrument);

  // Stays empty unless --verbose is given, and callers test it before calling, as in the
  // connection factory below.
  dcsim::LogFunction log;
  if (options.verbose) log = [](const std::string& line) { std::cerr << line << std::endl; };
  // Made before the server, whose connections use it until the server is gone.
  std::optional<dcsim::HislipServer> hislip;
  if (options.hislipPort) hislip.emplace(instrument, timers, log);
  try {
    // Throws on a bad address or a port in use; the catch below turns that into exit status 1.
    // Each accepted socket connection gets its own ClientSession over the shared instrument and
    // timers.
    dcsim::TcpServer server(options.listen, static_cast<std::uint16_t>(options.port), timers,
                            [&](dcsim::ClientLink link, std::string name) {
                              if (log) log(name + " connected");
                              return dcsim::ClientSession::create(instrument, timers, std::move(link), name, log);
                            });
    // Set before the handlers are installed. Until then, SIGINT and SIGTERM keep their default
    // action and end the process outright.
    g_server = &server;
    // Zero-initialised, so no sa_flags are set.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Writing to a socket the client has closed then returns an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::optional<dcsim::Vxi11Service> vxi11;
    // Throws std::runtime_error when no port mapper can be had, which ends the program with status
    // 1. The service adds its core channel to this server, so it is made after the server.
    if (options.vxi11) vxi11.emplace(server, instrument, timers, log);
    std::uint16_t hislipPort = 0;
    if (hislip) {
      // addListener returns the port actually bound, so --hislip 0 prints the port the system
      // chose.
      hislipPort = server.addListener(static_cast<std::uint16_t>(*options.hislipPort),
                                      [&](dcsim::ClientLink link, std::string name) {
                                        return hislip->connect(std::move(link), std::move(name));
                                      });
    }
    // Goes to stderr, so the first stdout line is still the listening line.
    if (!isLoopback(server.address())) {
      std::cerr << "dcsupply-sim: listening on " << server.address()
                << " without access control: whoever reaches it drives the simulated supply\n";
    }
    // The port is cast to unsigned to match %u.
    std::printf("dcsupply-sim listening on %s port %u\n", server.address().c_str(), static_cast<unsigned>(server.port()));
    if (vxi11) {
      std::printf("dcsupply-sim VXI-11 core channel on %s port %u, port mapper on port 111 (%s)\n",
                  server.address().c_str(), static_cast<unsigned>(vxi11->corePort()),
                  vxi11->ownPortmapper() ? "its own" : "the system's");
    }
    if (hislip) {
      std::printf("dcsupply-sim HiSLIP on %s port %u\n", server.address().c_str(), static_cast<unsigned>(hislipPort));
    }
#ifdef DCSIM_USB_GADGET
    std::optional<dcsim::UsbGadget> usb;
    if (!options.usbFunctionFs.empty()) {
      usb.emplace(options.usbFunctionFs, server, instrument, timers, log);
      std::printf("dcsupply-sim USB function ready in %s\n", options.usbFunctionFs.c_str());
    }
#else
    // Raised after the listeners are open, yet it still ends the program with status 1 through the
    // catch below.
    if (!options.usbFunctionFs.empty()) throw std::runtime_error("--usb-ffs: this build has no USB function");
#endif
    // Stdout to a pipe is block-buffered, so without this flush the port lines could stay unsent
    // while run() blocks.
    std::fflush(stdout);
    // Blocks, serving every listener, until onSignal calls requestStop.
    server.run();
    // Cleared before the server goes out of scope, so a later signal cannot reach a destroyed
    // server.
    g_server = nullptr;
  } catch (const std::exception& error) {
    std::cerr << "dcsupply-sim: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
