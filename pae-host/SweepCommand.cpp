// pae-host sweep: the analyzer's road through one drive-level sweep. The DC
// "power" and "voltage" traces are filled by the plug-in's interrupts from the
// supply, the "pae" trace is calculated point by point from the power and the
// model amplifier's waves.
#include "pae-host/AmplifierModel.h"
#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/HostRecords.h"
#include "pae-host/OutputFile.h"
#include "pae-host/PaeInputs.h"
#include "pae-host/ParameterText.h"
#include "pae-host/PointCheck.h"
#include "pae-host/SimulatorProcess.h"
#include "pae-host/StopRequest.h"
#include "pae-host/SupplySession.h"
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
// A physical range of drive levels, in dBm.
constexpr double kLowestDriveDbm = -150.0;
constexpr double kHighestDriveDbm = 60.0;
// Points in a row without the supply's answer before the sweep gives up.
constexpr std::uint32_t kFailuresInARow = 3;

const char* const kName = "pae-host sweep: ";

double Dbm(double watts)
{
    return 10.0 * std::log10(watts * 1000.0);
}

// The simulator started here, when no supply is named.
std::unique_ptr<SimulatorProcess> StartSimulator(const std::optional<std::string>& resource,
                                                 const std::string& programDirectory)
{
    if (resource) {
        return nullptr;
    }
    return std::make_unique<SimulatorProcess>((std::filesystem::path(programDirectory) / "dcsupply-sim").string(),
                                              std::vector<std::string>());
}

struct InterruptSlots {
    std::uint32_t setUp;
    std::uint32_t measurement;
};

InterruptSlots InterruptsOf(const TraceAnswers& answers, const char* taskType)
{
    const auto& requests = answers.interruptRequests;
    if (answers.interruptsCode != 0 || requests[2] != 1 || requests[3] != 2) {
        throw std::runtime_error(std::string("the plug-in does not ask for the set-up and measurement interrupts of \"") +
                                 taskType + "\"");
    }
    return InterruptSlots{requests[2], requests[3]};
}

// One DC trace of the plug-in: its record, its interrupts and the host's array of its values.
struct DcTrace {
    DcTrace(const PaeModule& module, const std::string& parameterText, const char* taskType, std::uint32_t count)
        : definition(MakeTraceDefinition(kPluginName, parameterText, kPort, taskType)),
          interrupts(InterruptsOf(AskAboutTrace(module, definition), taskType)),
          values(2 * static_cast<std::size_t>(count), 0.0),
          pointCount(count)
    {
    }

    RuDadResultCode SetUp(const PaeModule& module, const std::string& supply)
    {
        return module.InterruptCallback(&definition, supply.c_str(), 1, pointCount, kSetUpStage, interrupts.setUp,
                                        values.data(), &lastPoint);
    }

    RuDadResultCode Measure(const PaeModule& module, const std::string& supply, std::uint32_t point)
    {
        return module.InterruptCallback(&definition, supply.c_str(), point, pointCount, kMeasurementStage,
                                        interrupts.measurement, values.data(), &lastPoint);
    }

    std::complex<double> At(std::uint32_t point) const
    {
        return {values[2 * (point - 1)], values[2 * (point - 1) + 1]};
    }

    TraceDefinition definition;
    InterruptSlots interrupts;
    std::vector<double> values;
    std::uint32_t pointCount;
    std::uint32_t lastPoint = 0;
};

// Switches the supply output off once the module has closed its sessions: at
// the end, after a stop and when the sweep throws.
class OutputSwitch {
public:
    OutputSwitch(SupplySession& session, std::uint32_t output, bool leaveOn, std::ostream& err)
        : session(session), output(output), leaveOn(leaveOn), err(err)
    {
    }
    ~OutputSwitch() { Off(); }
    OutputSwitch(const OutputSwitch&) = delete;
    OutputSwitch& operator=(const OutputSwitch&) = delete;

    void Off()
    {
        if (done) {
            return;
        }
        done = true;
        if (leaveOn) {
            err << kName << "supply output " << output << " left on (--leave-on)\n";
            return;
        }
        try {
            session.SwitchOff(output);
            err << kName << "supply output " << output << " switched off\n";
        } catch (const std::exception& error) {
            err << kName << "could not switch supply output " << output << " off: " << error.what() << '\n';
        }
    }

private:
    SupplySession& session;
    std::uint32_t output;
    bool leaveOn;
    std::ostream& err;
    bool done = false;
};

// Asked before anything starts, so that a module that does not load stops the sweep at once.
std::string DefaultParameterText(const std::string& modulePath)
{
    const PaeModule module(modulePath);
    module.OnLoadDll();
    const std::string text = DiscoverCatalogue(module).defaultParameterText;
    module.OnUnloadDll();
    return text;
}

std::string Failure(const PaeModule& module, const std::string& where, RuDadResultCode code)
{
    return where + ": result " + std::to_string(code) + ", " + module.ErrorText(code);
}

// Why a set-up may have failed where the plug-in's result cannot say: a
// supply refuses a voltage outside its range, and the plug-in reads that
// refusal from the supply's error queue, where the result keeps only "failed".
void ExplainRefusal(const HostContext& context, SupplySession& session, std::uint32_t output, double volts)
{
    const std::optional<SupplySession::VoltageRange> range = session.Range(output);
    if (range && (volts < range->lowest || volts > range->highest)) {
        context.err << kName << "u0 = " << FormatNumber(volts) << " V is outside the range of the supply's output "
                    << output << ", " << FormatNumber(range->lowest) << " to " << FormatNumber(range->highest)
                    << " V: the supply refuses it\n";
    }
}

void Report(const HostContext& context, const PaeModule& module, const std::string& where, RuDadResultCode code)
{
    if (code != 0) {
        context.err << kName << Failure(module, where, code) << '\n';
    }
}

}  // namespace

int RunSweep(const CommandOptions& options, const HostContext& context)
{
    const std::uint32_t pointCount = PointCount(options, 201);
    const double startDbm = options.Decimal("start", -10.0, kLowestDriveDbm, kHighestDriveDbm);
    const double stopDbm = options.Decimal("stop", 25.0, kLowestDriveDbm, kHighestDriveDbm);
    if (startDbm == stopDbm) {
        throw UsageError("--start and --stop are the same drive level");
    }
    const OutputFile csvFile(options.Value("out", "pae-sweep.csv"), "--out");
    const OutputFile svgFile(options.Value("svg", "pae-sweep.svg"), "--svg");
    if (csvFile.SameFileAs(svgFile)) {
        throw UsageError("--out and --svg name the same file " + svgFile.Path());
    }
    const AmplifierSettings settings;
    const AmplifierModel model(settings);
    const std::string modulePath = options.Value("module", context.defaultModulePath);
    const std::string parameterText = options.Value(
        "param", WithParameter(DefaultParameterText(modulePath), "u0", FormatNumber(settings.supplyVoltage)));
    const std::vector<std::string> missing = MissingKeys(parameterText, kSweepKeys);
    if (!missing.empty()) {
        std::string text = "the parameter text \"" + parameterText + "\" lacks a key:";
        for (const std::string& message : missing) {
            text += "\n  " + message;
        }
        throw UsageError(text);
    }
    const std::uint32_t output =
        static_cast<std::uint32_t>(std::strtoul(ParameterValue(parameterText, "dc1port")->c_str(), nullptr, 10));
    const double setVolts = std::strtod(ParameterValue(parameterText, "u0")->c_str(), nullptr);
    const bool keepGoing = options.Flag("keep-going");
    csvFile.CheckWritable();
    svgFile.CheckWritable();
    const std::string& programDirectory = context.programDirectory;

    // Ended in reverse: the module first (closing its sessions), then the
    // output switched off over pae-host's own session, the simulator, and the
    // VISA library the module used.
    const VisaLibrary visa(programDirectory);
    const StopRequest stop;
    const std::unique_ptr<SimulatorProcess> simulator = StartSimulator(options.Value("supply"), programDirectory);
    const std::string resource = simulator ? simulator->Resource() : *options.Value("supply");
    context.err << kName << pointCount << " points from " << startDbm << " to " << stopDbm << " dBm, supply "
                << resource << (simulator ? " (simulated)" : "") << ", VISA library "
                << (visa.File().empty() ? "none" : visa.File()) << '\n';
    std::unique_ptr<SupplySession> session;
    try {
        session = std::make_unique<SupplySession>(visa, resource);
    } catch (const SupplyError& error) {
        context.err << kName << "cannot use the supply: " << error.what() << '\n';
        return 1;
    }
    // The simulator's load follows the model amplifier, so that its figures are the model's.
    const bool modelLoad = session->IsSimulator();
    context.err << kName << "supply identity: " << session->Identity()
                << (modelLoad ? "; its load follows the model amplifier" : "") << '\n';
    OutputSwitch outputSwitch(*session, output, options.Flag("leave-on"), context.err);

    std::vector<SweepPoint> points;
    std::string stopReason;
    bool interrupted = false;
    {
        const PaeModule module(modulePath);
        Report(context, module, "load", module.OnLoadDll());
        const PluginCatalogue catalogue = DiscoverCatalogue(module);
        Report(context, module, "discovery", std::max(catalogue.versionCode, catalogue.taskTypesCode));

        DcTrace power(module, parameterText, "power", pointCount);
        DcTrace voltage(module, parameterText, "voltage", pointCount);
        const TraceDefinition paeTrace = MakeTraceDefinition(kPluginName, parameterText, kPort, "pae");
        const TraceAnswers paeAnswers = AskAboutTrace(module, paeTrace);
        Report(context, module, "\"pae\" trace",
               std::max({paeAnswers.unitCode, paeAnswers.humanNamesCode, paeAnswers.requirementsCode}));
        PaeInputs inputs(paeAnswers.requirements);

        RuDadResultCode setUp = power.SetUp(module, resource);
        if (setUp == 0) {
            setUp = voltage.SetUp(module, resource);
        }
        if (setUp != 0) {
            stopReason = Failure(module, "the supply's set-up failed", setUp);
            ExplainRefusal(context, *session, output, setVolts);
            if (keepGoing) {
                context.err << kName << stopReason << "; going on (--keep-going)\n";
                stopReason.clear();
            }
        }

        const std::uint32_t progressEvery = (pointCount + kProgressSteps - 1) / kProgressSteps;
        std::uint32_t failuresInARow = 0;
        for (std::uint32_t point = 1; point <= pointCount && stopReason.empty(); ++point) {
            if (stop.Raised()) {
                interrupted = true;
                break;
            }
            const double drive = startDbm + (stopDbm - startDbm) * (point - 1) / (pointCount - 1);
            const AmplifierPoint amplifier = model.At(drive);
            std::string loadFailure;
            if (modelLoad) {
                try {
                    session->DrawCurrent(output, amplifier.supplyCurrent);
                } catch (const SupplyError& error) {
                    loadFailure = error.what();
                }
            }
            const RuDadResultCode measured = power.Measure(module, resource, point);
            const RuDadResultCode voltageMeasured = voltage.Measure(module, resource, point);
            const std::complex<double> dcPower = power.At(point);
            inputs.Set(dcPower, amplifier.a, amplifier.b);
            double pae[2] = {};
            const RuDadResultCode calculated =
                module.CalculateTrace(&paeTrace, nullptr, nullptr, inputs.Count(), inputs.Pointers(), pae);

            const std::string where = "point " + std::to_string(point);
            Report(context, module, where + ", power measurement", measured);
            Report(context, module, where + ", voltage measurement", voltageMeasured);
            Report(context, module, where + ", PAE calculation", calculated);
            if (!loadFailure.empty()) {
                context.err << kName << where << ", simulator load: " << loadFailure << '\n';
            }
            const RuDadResultCode failure = std::max({measured, voltageMeasured, calculated});
            SweepPoint result{point, drive, Dbm(std::norm(amplifier.a) / settings.impedance),
                              Dbm(std::norm(amplifier.b) / settings.impedance), dcPower.real(), pae[0], measured,
                              calculated, failure == 0 ? "" : module.ErrorText(failure), voltage.At(point).real(),
                              voltageMeasured, ""};
            if (result.Succeeded()) {
                result.check = Implausibility(result.dcPower, result.pae);
                if (result.check.empty()) {
                    result.check = VoltageDeviation(result.dcVoltage, setVolts);
                }
            }
            points.push_back(result);

            const bool supplyFailed = measured != 0 || voltageMeasured != 0 || !loadFailure.empty();
            failuresInARow = supplyFailed ? failuresInARow + 1 : 0;
            if (failuresInARow == kFailuresInARow && !keepGoing) {
                stopReason = std::to_string(kFailuresInARow) + " points in a row without the supply's answer (" +
                             (loadFailure.empty() ? result.message : loadFailure) + ")";
            }
            if (point % progressEvery == 0 || point == pointCount) {
                context.err << kName << point << " of " << pointCount << " points\n";
            }
        }
        module.OnUnloadDll();
    }
    outputSwitch.Off();
    if (interrupted) {
        context.err << kName << "stopped after " << points.size() << " of " << pointCount
                    << " points; no file written\n";
        return kInterrupted;
    }
    if (!stopReason.empty()) {
        context.err << kName << "stopped: " << stopReason << ", after " << points.size() << " of " << pointCount
                    << " points (--keep-going goes on); no file written\n";
        return 1;
    }

    // The files first: a console that takes no more text does not cost them.
    const SweepFigures figures = ComputeFigures(points);
    std::ostringstream csv;
    WriteSweepCsv(csv, points);
    csvFile.Write(csv.str(), context.out);
    std::ostringstream svg;
    WriteSweepSvg(svg, points, figures,
                  "Model amplifier, " + parameterText + ", supply " + (simulator ? std::string("simulated") : resource));
    svgFile.Write(svg.str(), context.out);

    std::ostringstream report;
    PrintSweepTable(report, points);
    report << '\n';
    PrintFigures(report, figures);
    report << "Results:                  " << csvFile.Path() << ", plot " << svgFile.Path() << '\n';
    // Keep standard output the file alone when it carries one.
    if (csvFile.IsStandardOutput() || svgFile.IsStandardOutput()) {
        WriteToStream(context.err, report.str(), "standard error");
    } else {
        WriteToStream(context.out, report.str(), "standard output");
    }
    return figures.failedPoints + figures.flaggedPoints == 0 ? 0 : 1;
}

}  // namespace RuDad::PaeHost
