// pae-host: stands in for the analyzer. It loads the plug-in module and drives
// it through its exported entry points only.
#include "pae-host/Commands.h"
#include "pae-host/CompanionFiles.h"
#include "pae-host/OutputFile.h"
#include "pae-host/SimulatorProcess.h"

#include <iostream>

using namespace RuDad::PaeHost;

namespace {

// One subcommand: name is matched against the first argument, summary fills the usage list, usage
// is printed for "<command> --help", options take a value and flags do not, and run gets the
// parsed options and the host context and returns the exit status.
struct Command {
    const char* name;
    const char* summary;
    std::string usage;
    std::vector<std::string> options;  // each takes a value
    std::vector<std::string> flags;
    // A nonzero status from run is main's exit status; zero lets the check of standard output
    // decide.
    int (*run)(const CommandOptions&, const HostContext&);
};

// The order here is the order of the usage list. The sweep usage starts as a std::string so that
// each following + appends text instead of adding two pointers; kWithoutSupplyHelp and
// kSupplyOptionHelp differ by platform, as the help test checks.
const Command kCommands[] = {
    {"sweep", "sweep the model amplifier's drive with a DC supply: PAE, compression, plot",
     std::string("pae-host sweep [--points N] [--start DBM] [--stop DBM] [--param TEXT] [--supply RESOURCE]\n"
                 "               [--timeout MS] [--out CSV] [--svg SVG | --no-svg] [--module PATH]\n"
                 "               [--keep-going] [--keep-partial] [--leave-on]\n"
                 "  Plays the analyzer through one drive-level sweep of the model amplifier: \"power\"\n"
                 "  and \"voltage\" traces measured at the DC supply by the plug-in's interrupts and a\n"
                 "  \"pae\" trace calculated from the power and the waves a and b at each point. Prints\n"
                 "  the table and the figures (small-signal gain, 1 dB and 3 dB compression, saturated\n"
                 "  output power, peak PAE, PAE at 1 dB compression; each only when measured points\n"
                 "  bracket it, else \"not reached in this sweep\") and writes the points as CSV and a\n"
                 "  plot as SVG, both whole or not at all.\n"
                 "  The parameter text is checked before the supply is touched: every key present,\n"
                 "  each value one the plug-in takes (dc1port 1 to 3, impedances above 0).\n"
                 "  Before the sweep it opens the supply itself through the VISA library the plug-in\n"
                 "  will use, names that library and asks \"*IDN?\"; a supply that cannot be reached\n"
                 "  stops it at once with the reason. Errors the supply had queued from before are\n"
                 "  named and cleared (\"*CLS\"). A supply that answers as the project's simulator\n"
                 "  gets its load set to the model amplifier's current at every point.\n"
                 "  A point is flagged, and the exit status is 1, when its figures cannot be right:\n"
                 "  not a number, DC power 0 or below, PAE above 100 %, or a measured supply voltage\n"
                 "  more than 2 % off u0 (a supply in current limit). Failed and flagged points are\n"
                 "  left out of every figure.\n"
                 "  After 3 points in a row without the supply's answer, or a failed set-up, the sweep\n"
                 "  stops (exit status 1), as it does on Ctrl-C, a hang-up, a closed pipe or a kill\n"
                 "  (exit status 128 + the signal's number); it writes no file unless --keep-partial.\n"
                 "  A second Ctrl-C ends at once, after one attempt to switch the output off.\n"
                 "  At every end the plug-in is unloaded and the supply output is switched off over\n"
                 "  pae-host's own session, once the supply confirms that output selected; a\n"
                 "  switch-off it does not confirm is the last warning, with exit status 1.\n") +
         kWithoutSupplyHelp +
         "  --points N          number of points, 2 to 100001 (default 201)\n"
         "  --start DBM         first drive level, -150 to 60 (default -10)\n"
         "  --stop DBM          last drive level, -150 to 60 (default 25); below --start sweeps\n"
         "                      down, equal to it measures at one drive level (CW)\n"
         "  --param TEXT        additional input text of the traces; it must hold dc1port, u0,\n"
         "                      rport, recimp and srcimp (default: the plug-in's default with u0\n"
         "                      set to the amplifier's supply voltage, 5 V)\n" +
         kSupplyOptionHelp +
         "  --timeout MS        time-out of pae-host's own exchanges with the supply, 1 to 600000\n"
         "                      (default 3000); the plug-in's is 3000 and not set by its text\n"
         "  --out CSV           the points (default pae-sweep.csv; - for standard output, the\n"
         "                      table and figures then go to standard error)\n"
         "  --svg SVG           the plot (default pae-sweep.svg; - for standard output, none for\n"
         "                      no plot)\n"
         "  --no-svg            no plot\n"
         "  --module PATH       the plug-in module (default: the one that comes with pae-host)\n"
         "  --keep-going        measure every point whatever the supply does\n"
         "  --keep-partial      after a stop, write the points measured, marked incomplete\n"
         "  --leave-on          leave the supply output on at the end (for a chain of sweeps)\n",
     {"points", "start", "stop", "param", "supply", "timeout", "out", "svg", "module"},
     {"keep-going", "keep-partial", "leave-on", "no-svg"}, RunSweep},
    {"info", "show what the plug-in reports to the host",
     "pae-host info [--module PATH] [--port N] [--param TEXT] [--plugin-name NAME]\n"
     "  Loads the module and prints its version, task types and default parameter text,\n"
     "  and for each task type its unit, requirement texts and interrupt requests.\n"
     "  --module PATH       the plug-in module (default: the one that comes with pae-host)\n"
     "  --port N            drive port of the traces (default 1)\n"
     "  --param TEXT        additional input text (default: the plug-in's default)\n"
     "  --plugin-name NAME  the host's name for the plug-in (default Pae)\n",
     {"module", "port", "param", "plugin-name"}, {}, RunInfo},
    {"calc", "calculate the PAE of a waves file point by point",
     "pae-host calc --in WAVES.csv [--out PAE.csv] [--module PATH] [--port N] [--param TEXT]\n"
     "              [--plugin-name NAME]\n"
     "  Reads the columns point, a_re, a_im, b_re, b_im and dc_power (by name, in any order\n"
     "  and case; other columns are ignored), hands each point to the plug-in's \"pae\"\n"
     "  trace and writes point,pae,code,message,check, whole or not at all, then the number\n"
     "  of points, the peak PAE, the flagged and the failed points. A point is flagged when\n"
     "  its figures cannot be right (not a number, DC power 0 or below, PAE above 100 %).\n"
     "  The exit status is 1 when any point failed or was flagged.\n"
     "  --in WAVES.csv      the waves table (lines starting with # are comments)\n"
     "  --out PAE.csv       where to write the results (default -, standard output)\n"
     "  --module PATH       the plug-in module (default: the one that comes with pae-host)\n"
     "  --port N            drive port of the trace (default 1)\n"
     "  --param TEXT        additional input text (default: the plug-in's default)\n"
     "  --plugin-name NAME  the host's name for the plug-in (default Pae)\n",
     {"in", "out", "module", "port", "param", "plugin-name"}, {}, RunCalc},
    {"generate", "write the example waves file of the model amplifier",
     "pae-host generate [--out WAVES.csv] [--points N] [--module PATH]\n"
     "  Writes the drive-level sweep of the model amplifier from -10 dBm to 24.3 dBm as a\n"
     "  waves table for calc, whole or not at all.\n"
     "  --out WAVES.csv     where to write it (default -, standard output)\n"
     "  --points N          number of points, 2 to 100001 (default 50, steps of 0.7 dB)\n"
     "  --module PATH       the plug-in module the file is for; generate checks that it\n"
     "                      loads and offers a \"pae\" trace (default: the one that comes with pae-host)\n",
     {"out", "points", "module"}, {}, RunGenerate},
};

// Prints the top-level usage: one line a command, with its name padded to a column.
void PrintUsage(std::ostream& out)
{
    out << "usage: pae-host <command> [options]\n\ncommands:\n";
    for (const Command& command : kCommands) {
        // Pads each name to 10 characters, e.g. "info" gets 6 spaces and "generate" 2, so the
        // summaries line up; this needs every name to stay shorter than 10 characters.
        out << "  " << command.name << std::string(10 - std::string(command.name).size(), ' ') << command.summary
            << '\n';
    }
    // Goes to the same stream as the rest: standard error when no arguments were given, standard
    // output for --help.
    out << "\nRun pae-host <command> --help for the options of a command, pae-host --version for the version.\n";
}

// Standard output that did not take everything (a full disk, a closed pipe)
// fails the command: 0 when all went out, else 1 with the system's message.
int Flushed(const std::string& program)
{
    try {
        // Nothing new is written; the call exists to check what std::cout already holds, and a
        // failure comes back as an exception naming "standard output", e.g. "standard output:
        // cannot write: No space left on device".
        WriteToStream(std::cout, std::string(), "standard output");
        return 0;
    } catch (const std::exception& error) {
        std::cerr << program << ": " << error.what() << '\n';
        return 1;
    }
}

}  // namespace

// Exit status: 2 for a usage error, 1 for a failure, otherwise what the command returns, and 1
// when standard output failed after a command returned 0.
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // With no command at all, the usage goes to standard error and the status is 2, as for any
    // other usage error.
    if (arguments.empty()) {
        PrintUsage(std::cerr);
        return 2;
    }
    // --help, -h and --version count only as the first argument; after a command name they go to
    // that command's own option parsing.
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        PrintUsage(std::cout);
        return Flushed("pae-host");
    }
    if (arguments[0] == "--version") {
        std::cout << "pae-host " << PAE_VERSION_TEXT << '\n';
        return Flushed("pae-host");
    }
    // The whole table is searched without stopping at a match, so if two commands shared a name,
    // the last one would win.
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
        if (arguments[0] == candidate.name) {
            command = &candidate;
        }
    }
    if (!command) {
        std::cerr << "pae-host: unknown command " << arguments[0] << "\ntry pae-host --help\n";
        return 2;
    }
    // The module by absolute path, so that the library search never looks elsewhere.
    const std::string programDirectory = ProgramDirectory(argv[0]);
    // Built before the try block, so the command name is already known to the catch clauses that
    // prefix their messages with it.
    const HostContext context{programDirectory, FindCompanion(programDirectory, PAE_MODULE_FILE_NAME), std::cout,
                              std::cerr};
    try {
        // The arguments after the command name are parsed against that command's own option and
        // flag lists; anything unknown or malformed throws UsageError, e.g. "--port one" or
        // "--keep-going=yes".
        const CommandOptions options(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                                     command->options, command->flags);
        // Help is checked after parsing, so a command's help is printed only if its other
        // arguments parse too, and it runs nothing.
        if (options.HelpRequested()) {
            std::cout << command->usage;
            return Flushed(std::string("pae-host ") + command->name);
        }
        const int status = command->run(options, context);
        // Standard output is checked even after a failed run, so a write failure is still reported
        // on standard error. The command's own nonzero status wins: status 1 from flagged points
        // on a full disk stays 1, and status 0 on a full disk becomes 1.
        const int flushed = Flushed(std::string("pae-host ") + command->name);
        return status != 0 ? status : flushed;
    } catch (const UsageError& error) {
        std::cerr << "pae-host " << command->name << ": " << error.what() << "\ntry pae-host " << command->name
                  << " --help\n";
        return 2;
    } catch (const std::exception& error) {
        // Any other error, such as a file that cannot be opened or a module that does not load,
        // prints the error text after the command name and exits with 1.
        std::cerr << "pae-host " << command->name << ": " << error.what() << '\n';
        return 1;
    }
}
