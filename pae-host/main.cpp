// pae-host: stands in for the analyzer. It loads the plug-in module and drives
// it through its exported entry points only.
#include "pae-host/Commands.h"
#include "pae-host/CompanionFiles.h"

#include <iostream>

using namespace RuDad::PaeHost;

namespace {

struct Command {
    const char* name;
    const char* summary;
    const char* usage;
    std::vector<std::string> options;
    int (*run)(const CommandOptions&, const HostContext&);
};

const Command kCommands[] = {
    {"sweep", "sweep the model amplifier's drive with a DC supply: PAE, compression, plot",
     "pae-host sweep [--points N] [--start DBM] [--stop DBM] [--param TEXT] [--supply RESOURCE]\n"
     "               [--out CSV] [--svg SVG] [--module PATH]\n"
     "  Plays the analyzer through one drive-level sweep of the model amplifier: a \"power\"\n"
     "  trace measured at the DC supply by the plug-in's interrupts and a \"pae\" trace\n"
     "  calculated from it and the waves a and b at each point. Prints the table and the\n"
     "  figures (small-signal gain, 1 dB and 3 dB compression, saturated output power,\n"
     "  peak PAE, PAE at 1 dB compression) and writes the points as CSV and a plot as SVG.\n"
     "  Without --supply it starts the simulated supply beside pae-host on a free local\n"
     "  port and keeps its load current in step with the model.\n"
     "  --points N          number of points (default 201)\n"
     "  --start DBM         lowest drive level (default -10)\n"
     "  --stop DBM          highest drive level (default 25)\n"
     "  --param TEXT        additional input text of both traces (default: the plug-in's\n"
     "                      default with u0 set to the amplifier's supply voltage, 5 V)\n"
     "  --supply RESOURCE   the VISA resource of a DC supply to use instead of the simulator\n"
     "  --out CSV           the points (default pae-sweep.csv)\n"
     "  --svg SVG           the plot (default pae-sweep.svg)\n"
     "  --module PATH       the plug-in module (default: the one that comes with pae-host)\n",
     {"points", "start", "stop", "param", "supply", "out", "svg", "module"}, RunSweep},
    {"info", "show what the plug-in reports to the host",
     "pae-host info [--module PATH] [--port N] [--param TEXT] [--plugin-name NAME]\n"
     "  Loads the module and prints its version, task types and default parameter text,\n"
     "  and for each task type its unit, requirement texts and interrupt requests.\n"
     "  --module PATH       the plug-in module (default: the one that comes with pae-host)\n"
     "  --port N            drive port of the traces (default 1)\n"
     "  --param TEXT        additional input text (default: the plug-in's default)\n"
     "  --plugin-name NAME  the host's name for the plug-in (default Pae)\n",
     {"module", "port", "param", "plugin-name"}, RunInfo},
    {"calc", "calculate the PAE of a waves file point by point",
     "pae-host calc --in WAVES.csv [--out PAE.csv] [--module PATH] [--port N] [--param TEXT]\n"
     "              [--plugin-name NAME]\n"
     "  Reads rows point,a_re,a_im,b_re,b_im,dc_power, hands each point to the plug-in's\n"
     "  \"pae\" trace and writes point,pae,code,message (to standard output without --out),\n"
     "  then the number of points, the peak PAE and the number of failed points.\n"
     "  --in WAVES.csv      the waves table (lines starting with # are comments)\n"
     "  --out PAE.csv       where to write the results\n"
     "  --module PATH       the plug-in module (default: the one that comes with pae-host)\n"
     "  --port N            drive port of the trace (default 1)\n"
     "  --param TEXT        additional input text (default: the plug-in's default)\n"
     "  --plugin-name NAME  the host's name for the plug-in (default Pae)\n",
     {"in", "out", "module", "port", "param", "plugin-name"}, RunCalc},
    {"generate", "write the example waves file of the model amplifier",
     "pae-host generate [--out WAVES.csv]\n"
     "  Writes the drive-level sweep of the model amplifier as a waves table\n"
     "  (to standard output without --out).\n",
     {"out"}, RunGenerate},
};

void PrintUsage(std::ostream& out)
{
    out << "usage: pae-host <command> [options]\n\ncommands:\n";
    for (const Command& command : kCommands) {
        out << "  " << command.name << std::string(10 - std::string(command.name).size(), ' ') << command.summary
            << '\n';
    }
    out << "\nRun pae-host <command> --help for the options of a command.\n";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        PrintUsage(std::cerr);
        return 2;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h") {
        PrintUsage(std::cout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& candidate : kCommands) {
        if (arguments[0] == candidate.name) {
            command = &candidate;
        }
    }
    if (!command) {
        std::cerr << "pae-host: unknown command " << arguments[0] << "\n\n";
        PrintUsage(std::cerr);
        return 2;
    }
    // The module by absolute path, so that the library search never looks elsewhere.
    const std::string programDirectory = ProgramDirectory(argv[0]);
    const HostContext context{programDirectory, FindCompanion(programDirectory, PAE_MODULE_FILE_NAME), std::cout,
                              std::cerr};
    try {
        const CommandOptions options(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                                     command->options);
        if (options.HelpRequested()) {
            std::cout << command->usage;
            return 0;
        }
        return command->run(options, context);
    } catch (const UsageError& error) {
        std::cerr << "pae-host " << command->name << ": " << error.what() << "\n\n" << command->usage;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "pae-host " << command->name << ": " << error.what() << '\n';
        return 1;
    }
}
