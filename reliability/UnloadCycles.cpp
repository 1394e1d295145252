// Loads the module, sets the supply up, measures a few points and unloads the
// module again, many times over. After each unload the module and the VISA
// library must be gone from the process, no socket or file may be left open,
// and no VISA call may follow the release of the library. Memory is checked
// by the leak checker the program is built with.
//
// Against the simulated supply the project's VISA library must be unmapped
// after each cycle (a call into it would then fault). Against the VISA double,
// which this program keeps loaded and which records every call, the unload
// must make exactly one call: the close of the resource manager.
#include "FakeVisa.h"

#include "dcsupply-sim/tests/TcpClient.h"
#include "pae-host/CommandOptions.h"
#include "pae-host/HostRecords.h"
#include "pae-host/PaeModule.h"
#include "pae-host/SimulatorProcess.h"

#include <dlfcn.h>
#include <filesystem>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace RuDad::PaeHost;
using RuDad::PowerAddedEfficiency::Testing::FakeVisa;

namespace {

constexpr double kLoadAmps = 0.25;
constexpr std::uint32_t kPoints = 3;
constexpr const char* kFakeResource = "TCPIP0::127.0.0.1::5025::SOCKET";

bool Loaded(const std::string& file)
{
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

std::size_t OpenFiles()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The instrument at the other end: the simulated supply, or the VISA double.
class Instrument {
public:
    virtual ~Instrument() = default;
    virtual const char* Name() const = 0;
    virtual std::string Resource() const = 0;
    // Readies the answers of one cycle.
    virtual void StartCycle() {}
    virtual void BeforeUnload() {}
    // What is wrong after the unload, or nothing.
    virtual std::optional<std::string> CheckUnload() = 0;
};

class SimulatedSupply : public Instrument {
public:
    explicit SimulatedSupply(const std::string& program) : simulator(program, {}), control(simulator.Port())
    {
        char load[64];
        std::snprintf(load, sizeof load, "SIM:LOAD:CURR 1,%.17g;*OPC?", kLoadAmps);
        if (control.query(load) != "1") {
            throw std::runtime_error("the simulated supply took no load setting");
        }
    }

    const char* Name() const override { return "the simulated supply"; }
    std::string Resource() const override { return simulator.Resource(); }

    std::optional<std::string> CheckUnload() override
    {
        if (Loaded("libvisa.so")) {
            return "the VISA library is still loaded";
        }
        return std::nullopt;
    }

private:
    SimulatorProcess simulator;
    dcsim::test::TcpClient control;
};

class VisaDouble : public Instrument {
public:
    const char* Name() const override { return "the VISA double"; }
    std::string Resource() const override { return kFakeResource; }

    void StartCycle() override
    {
        fake = std::make_unique<FakeVisa>();  // a fresh record and script
        fake->OnWrite("VOLT?", "5\n");        // the voltage is already set: no settling wait
        for (std::uint32_t point = 0; point < kPoints; ++point) {
            fake->OnWrite("MEAS:CURR?", std::to_string(kLoadAmps) + "\n");
        }
    }

    void BeforeUnload() override { mark = fake->CallCount(); }

    std::optional<std::string> CheckUnload() override
    {
        const std::vector<std::string> calls = fake->Calls(mark);
        if (calls != std::vector<std::string>{"viClose(1)"}) {
            std::string list;
            for (const std::string& call : calls) {
                list += " " + call;
            }
            return "the unload made the VISA calls" + list;
        }
        return std::nullopt;
    }

private:
    std::unique_ptr<FakeVisa> fake;
    std::size_t mark = 0;
};

// One cycle; what went wrong, or nothing.
std::optional<std::string> Cycle(const std::string& modulePath, Instrument& instrument, std::size_t openFiles)
{
    instrument.StartCycle();
    {
        const PaeModule module(modulePath);
        if (module.OnLoadDll() != 0) {
            return "the module did not load";
        }
        const TraceDefinition trace = MakeTraceDefinition(kPluginName, "dc1port=1;u0=5", 1, "current");
        std::vector<double> values(2 * kPoints, -1.0);
        std::uint32_t lastPoint = 0;
        const std::string resource = instrument.Resource();
        if (const RuDadResultCode code =
                module.InterruptCallback(&trace, resource.c_str(), 1, kPoints, 2, 1, values.data(), &lastPoint);
            code != 0) {
            return "the set-up answered " + std::to_string(code);
        }
        for (std::uint32_t point = 1; point <= kPoints; ++point) {
            const RuDadResultCode code = module.InterruptCallback(&trace, resource.c_str(), point, kPoints, 3, 2,
                                                                  values.data(), &lastPoint);
            if (code != 0 || values[2 * (point - 1)] != kLoadAmps) {
                return "point " + std::to_string(point) + " answered " + std::to_string(code) + " with " +
                       std::to_string(values[2 * (point - 1)]);
            }
        }
        module.OnUnloadDll();
        instrument.BeforeUnload();
    }
    if (Loaded(modulePath)) {
        return "the module is still loaded";
    }
    if (const std::optional<std::string> fault = instrument.CheckUnload()) {
        return fault;
    }
    if (OpenFiles() != openFiles) {
        return "open files went from " + std::to_string(openFiles) + " to " + std::to_string(OpenFiles());
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const CommandOptions options(std::vector<std::string>(argv + 1, argv + argc),
                                     {"module", "simulator", "visa-double", "cycles", "max-seconds"});
        const std::string modulePath = options.Value("module", "");
        const std::uint32_t cycles = options.Number("cycles", 1000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.Number("max-seconds", 300));
        std::unique_ptr<Instrument> instrument;
        if (const std::optional<std::string> simulator = options.Value("simulator")) {
            instrument = std::make_unique<SimulatedSupply>(*simulator);
        } else if (options.Value("visa-double")) {
            instrument = std::make_unique<VisaDouble>();
        } else {
            throw UsageError("name the instrument: --simulator PROGRAM or --visa-double yes");
        }

        const auto start = std::chrono::steady_clock::now();
        const std::size_t openFiles = OpenFiles();
        std::uint32_t done = 0;
        int failures = 0;
        for (; done < cycles && std::chrono::steady_clock::now() < deadline; ++done) {
            if (const std::optional<std::string> fault = Cycle(modulePath, *instrument, openFiles)) {
                std::printf("cycle %u: %s\n", done + 1, fault->c_str());
                ++failures;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("unload cycles against %s: %u of %u cycles (load, set-up, %u measurements, unload) in %.1f s, "
                    "%d failed; open files before and after: %zu and %zu\n",
                    instrument->Name(), done, cycles, kPoints, seconds, failures, openFiles, OpenFiles());
        return failures == 0 && done == cycles ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unload-cycles: %s\n", error.what());
        return 2;
    }
}
