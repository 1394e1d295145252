// pae-host sweep: the analyzer's road through one drive-level sweep. The DC
// "power" trace is filled by the plug-in's interrupts from the supply, the
// "pae" trace is calculated point by point from it and the model amplifier's
// waves.
#include "pae-host/AmplifierModel.h"
#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/HostRecords.h"
#include "pae-host/PaeInputs.h"
#include "pae-host/ParameterText.h"
#include "pae-host/ReplacedFile.h"
#include "pae-host/SimulatedLoad.h"
#include "pae-host/SimulatorProcess.h"
#include "pae-host/StopRequest.h"
#include "pae-host/SweepPlot.h"
#include "pae-host/SweepTable.h"
#include "pae-host/VisaLibrary.h"
#include "pae-host/WavesFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

constexpr std::uint32_t kPort = 1;
constexpr std::uint32_t kSetUpStage = 2;
constexpr std::uint32_t kMeasurementStage = 3;
constexpr int kInterrupted = 130;
constexpr std::uint32_t kProgressSteps = 10;

double Dbm(double watts)
{
    return 10.0 * std::log10(watts * 1000.0);
}

// The supply the plug-in talks to: a resource named by the user, or the
// simulator started here, whose load then follows the model's supply current.
class Supply {
public:
    Supply(const std::optional<std::string>& resource, const std::string& programDirectory)
    {
        if (resource) {
            address = *resource;
            return;
        }
        simulator = std::make_unique<SimulatorProcess>(
            (std::filesystem::path(programDirectory) / "dcsupply-sim").string(), std::vector<std::string>());
        load = std::make_unique<SimulatedLoad>(simulator->Port());
        address = simulator->Resource();
    }

    const std::string& Address() const { return address; }
    bool Simulated() const { return simulator != nullptr; }

    void DrawCurrent(std::uint32_t output, double amps)
    {
        if (load) {
            load->DrawCurrent(output, amps);
        }
    }

private:
    std::unique_ptr<SimulatorProcess> simulator;
    std::unique_ptr<SimulatedLoad> load;
    std::string address;
};

struct InterruptSlots {
    std::uint32_t setUp;
    std::uint32_t measurement;
};

InterruptSlots InterruptsOf(const TraceAnswers& answers)
{
    const auto& requests = answers.interruptRequests;
    if (answers.interruptsCode != 0 || requests[2] != 1 || requests[3] != 2) {
        throw std::runtime_error("the plug-in does not ask for the set-up and measurement interrupts of \"power\"");
    }
    return InterruptSlots{requests[2], requests[3]};
}

void Report(const HostContext& context, const PaeModule& module, const std::string& where, RuDadResultCode code)
{
    if (code != 0) {
        context.err << "pae-host sweep: " << where << ": result " << code << ", " << module.ErrorText(code) << '\n';
    }
}

}  // namespace

int RunSweep(const CommandOptions& options, const HostContext& context)
{
    const std::uint32_t pointCount = options.Number("points", 201);
    const double startDbm = options.Decimal("start", -10.0);
    const double stopDbm = options.Decimal("stop", 25.0);
    if (pointCount < 2 || !(stopDbm > startDbm)) {
        throw UsageError("a sweep needs at least 2 points and --stop above --start");
    }
    const std::string csvPath = options.Value("out", "pae-sweep.csv");
    const std::string svgPath = options.Value("svg", "pae-sweep.svg");
    // Destroyed in reverse: the module first (closing its sessions), then the
    // supply, then the VISA library the module used.
    const VisaLibrary visa(context.programDirectory);
    Supply supply(options.Value("supply"), context.programDirectory);
    const PaeModule module(options.Value("module", context.defaultModulePath));
    const StopRequest stop;

    Report(context, module, "load", module.OnLoadDll());
    const PluginCatalogue catalogue = DiscoverCatalogue(module);
    Report(context, module, "discovery", std::max(catalogue.versionCode, catalogue.taskTypesCode));
    const AmplifierSettings settings;
    const AmplifierModel model(settings);
    const std::string parameterText = options.Value(
        "param", WithParameter(catalogue.defaultParameterText, "u0", FormatNumber(settings.supplyVoltage)));
    const std::uint32_t output =
        static_cast<std::uint32_t>(std::strtoul(ParameterValue(parameterText, "dc1port").value_or("1").c_str(),
                                                nullptr, 10));

    const TraceDefinition powerTrace = MakeTraceDefinition(kPluginName, parameterText, kPort, "power");
    const TraceDefinition paeTrace = MakeTraceDefinition(kPluginName, parameterText, kPort, "pae");
    const InterruptSlots interrupts = InterruptsOf(AskAboutTrace(module, powerTrace));
    const TraceAnswers paeAnswers = AskAboutTrace(module, paeTrace);
    Report(context, module, "\"pae\" trace",
           std::max({paeAnswers.unitCode, paeAnswers.humanNamesCode, paeAnswers.requirementsCode}));
    PaeInputs inputs(paeAnswers.requirements);

    context.err << "pae-host sweep: " << pointCount << " points from " << startDbm << " to " << stopDbm
                << " dBm, supply " << supply.Address() << (supply.Simulated() ? " (simulated)" : "")
                << ", VISA library " << (visa.Origin().empty() ? "not found" : visa.Origin()) << '\n';

    std::vector<double> values(2 * static_cast<std::size_t>(pointCount), 0.0);
    std::uint32_t lastPoint = 0;
    // A failed set-up leaves the supply at a voltage other than the one asked
    // for: the sweep still runs, as the analyzer's would, but fails as a whole.
    const RuDadResultCode setUp = module.InterruptCallback(&powerTrace, supply.Address().c_str(), 1, pointCount,
                                                           kSetUpStage, interrupts.setUp, values.data(), &lastPoint);
    Report(context, module, "set-up interrupt", setUp);
    const std::string setUpFailure = setUp == 0 ? std::string() : module.ErrorText(setUp);

    std::vector<SweepPoint> points;
    const std::uint32_t progressEvery = (pointCount + kProgressSteps - 1) / kProgressSteps;
    for (std::uint32_t point = 1; point <= pointCount && !stop.Raised(); ++point) {
        const double drive = startDbm + (stopDbm - startDbm) * (point - 1) / (pointCount - 1);
        const AmplifierPoint amplifier = model.At(drive);
        supply.DrawCurrent(output, amplifier.supplyCurrent);
        const RuDadResultCode measured =
            module.InterruptCallback(&powerTrace, supply.Address().c_str(), point, pointCount, kMeasurementStage,
                                     interrupts.measurement, values.data(), &lastPoint);
        const std::complex<double> dcPower(values[2 * (point - 1)], values[2 * (point - 1) + 1]);
        inputs.Set(dcPower, amplifier.a, amplifier.b);
        double pae[2] = {};
        const RuDadResultCode calculated =
            module.CalculateTrace(&paeTrace, nullptr, nullptr, inputs.Count(), inputs.Pointers(), pae);

        const std::string where = "point " + std::to_string(point);
        Report(context, module, where + ", measurement interrupt", measured);
        Report(context, module, where + ", PAE calculation", calculated);
        const RuDadResultCode failure = std::max(measured, calculated);
        points.push_back(SweepPoint{point, drive, Dbm(std::norm(amplifier.a) / settings.impedance),
                                    Dbm(std::norm(amplifier.b) / settings.impedance), dcPower.real(), pae[0],
                                    measured, calculated, failure == 0 ? "" : module.ErrorText(failure)});
        if (point % progressEvery == 0 || point == pointCount) {
            context.err << "pae-host sweep: " << point << " of " << pointCount << " points\n";
        }
    }
    module.OnUnloadDll();
    if (points.size() < pointCount) {
        context.err << "pae-host sweep: stopped after " << points.size() << " of " << pointCount
                    << " points; no file written\n";
        return kInterrupted;
    }

    const SweepFigures figures = ComputeFigures(points);
    PrintSweepTable(context.out, points);
    context.out << '\n';
    PrintFigures(context.out, figures);
    if (setUp != 0) {
        context.out << "Supply set-up:            failed, result " << setUp << ", " << setUpFailure << '\n';
    }

    std::ostringstream csv;
    WriteSweepCsv(csv, points);
    WriteReplacing(csvPath, csv.str());
    std::ostringstream svg;
    WriteSweepSvg(svg, points, figures,
                  "Model amplifier, " + parameterText + ", supply " +
                      (supply.Simulated() ? std::string("simulated") : supply.Address()));
    WriteReplacing(svgPath, svg.str());
    context.out << "Results:                  " << csvPath << ", plot " << svgPath << '\n';
    return figures.failedPoints == 0 && setUp == 0 ? 0 : 1;
}

}  // namespace RuDad::PaeHost
