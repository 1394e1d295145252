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
#include "pae-host/SupplyStatus.h"
#include "pae-host/SweepPlot.h"
#include "pae-host/SweepTable.h"
#include "pae-host/VisaLibrary.h"
#include "pae-host/WavesFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

// Passed as the port of every trace definition the sweep makes.
constexpr std::uint32_t kPort = 1;
// Stage numbers passed to InterruptCallback, one for the set-up and one for each point's
// measurement.
constexpr std::uint32_t kSetUpStage = 2;
constexpr std::uint32_t kMeasurementStage = 3;
// The progress line is printed about this many times per sweep; see progressEvery.
constexpr std::uint32_t kProgressSteps = 10;
// A physical range of drive levels, in dBm.
constexpr double kLowestDriveDbm = -150.0;
constexpr double kHighestDriveDbm = 60.0;
// Points in a row without the supply's answer before the sweep gives up.
constexpr std::uint32_t kFailuresInARow = 3;
// The plug-in's own I/O time-out, which its parameter text does not set.
constexpr std::uint32_t kPlugInTimeoutMs = 3000;
// Upper bound of --timeout: 600000 ms is ten minutes.
constexpr std::uint32_t kLongestTimeoutMs = 600000;

const char* const kName = "pae-host sweep: ";

// Converts watts to dBm: 1 mW gives 0 dBm, 1 W gives 30 dBm and 0.5 W about 27 dBm; zero watts
// gives minus infinity.
double Dbm(double watts)
{
    return 10.0 * std::log10(watts * 1000.0);
}

// The simulator started here, when no supply is named.
std::unique_ptr<SimulatorProcess> StartSimulator(const std::optional<std::string>& resource,
                                                 const std::string& programDirectory)
{
    // When --supply is given, nothing is started and the named resource is used; otherwise the
    // simulator program in the program directory is started with no arguments.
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
    // Accepts only a successful interrupt query whose requests hold 1 at index 2 and 2 at index 3,
    // which are the indexes of the set-up and measurement stages; any other answer throws, so no
    // DcTrace is built with other slots.
    if (answers.interruptsCode != 0 || requests[2] != 1 || requests[3] != 2) {
        throw std::runtime_error(std::string("the plug-in does not ask for the set-up and measurement interrupts of \"") +
                                 taskType + "\"");
    }
    return InterruptSlots{requests[2], requests[3]};
}

// One DC trace of the plug-in: its record, its interrupts and the host's array of its values.
struct DcTrace {
    // Building a DcTrace asks the plug-in about the trace, and it throws through InterruptsOf when
    // the interrupts do not match.
    DcTrace(const PaeModule& module, const std::string& parameterText, const char* taskType, std::uint32_t count)
        : definition(MakeTraceDefinition(kPluginName, parameterText, kPort, taskType)),
          interrupts(InterruptsOf(AskAboutTrace(module, definition), taskType)),
          values(2 * static_cast<std::size_t>(count), 0.0),
          pointCount(count)
    {
    }

    // The set-up is one callback for the whole trace, given point 1 and the point count; any
    // result other than 0 is a failure.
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

    // Point numbers start at 1, so point 3 reads values[4] and values[5]; point must lie between 1
    // and pointCount.
    std::complex<double> At(std::uint32_t point) const
    {
        return {values[2 * (point - 1)], values[2 * (point - 1) + 1]};
    }

    // Declared before interrupts because the initializer of interrupts reads it; putting
    // interrupts first would hand AskAboutTrace an unbuilt definition.
    TraceDefinition definition;
    InterruptSlots interrupts;
    // Two doubles per point, the real part and then the imaginary part, all zero until the plug-in
    // fills them through the pointer that each callback gets.
    std::vector<double> values;
    std::uint32_t pointCount;
    // Passed by address to every callback of this trace, the set-up and the measurements alike.
    std::uint32_t lastPoint = 0;
};

// Joins the place, the numeric result code and the module's own text for that code into one line.
std::string Failure(const PaeModule& module, const std::string& where, RuDadResultCode code)
{
    return where + ": result " + std::to_string(code) + ", " + module.ErrorText(code);
}

// Reports only a nonzero code, and reporting stops nothing.
void Report(const HostContext& context, const PaeModule& module, const std::string& where, RuDadResultCode code)
{
    if (code != 0) {
        context.err << kName << Failure(module, where, code) << '\n';
    }
}

// The module loaded once, for its default parameter text and then the sweep,
// and unloaded (closing its sessions) on every way out.
class LoadedModule {
public:
    // A failed OnLoadDll is only reported; the object still counts as loaded, so Unload still
    // calls OnUnloadDll.
    LoadedModule(const std::string& path, const HostContext& context) : module(path)
    {
        Report(context, module, "load", module.OnLoadDll());
    }
    ~LoadedModule() { Unload(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The flag makes OnUnloadDll run at most once, whether Unload is called after the sweep, by
    // the destructor, or both.
    void Unload()
    {
        if (loaded) {
            loaded = false;
            module.OnUnloadDll();
        }
    }

    PaeModule module;

private:
    bool loaded = true;
};

// The sweep's parameter text: all five keys, each with a value the plug-in
// takes; throws UsageError naming every key that is missing or wrong.
void CheckParameterText(const std::string& parameterText)
{
    // Missing keys and invalid values are gathered together so that one error names every problem;
    // UnusableText decides from them whether to throw.
    std::vector<std::string> problems = MissingKeys(parameterText, kSweepKeys);
    const std::vector<std::string> invalid = InvalidValues(parameterText, kSweepKeys);
    problems.insert(problems.end(), invalid.begin(), invalid.end());
    const std::string unusable = UnusableText(parameterText, problems);
    if (!unusable.empty()) {
        throw UsageError(unusable);
    }
}

// confirmed is false only for a switch-off that failed; --leave-on counts as confirmed.
struct OutputOff {
    bool confirmed;
    std::string message;  // for standard error; a warning when not confirmed
};

OutputOff LeftOn(std::uint32_t output)
{
    return {true, kName + ("supply output " + std::to_string(output)) + " left on (--leave-on)\n"};
}

OutputOff NotSwitchedOff(std::uint32_t output, const std::string& why)
{
    return {false, kName + ("warning: could not switch supply output " + std::to_string(output)) + " off: " + why +
                       "; switch it off by hand\n"};
}

// Switches `output` off over `session`, which selects and confirms it first.
OutputOff SwitchOutputOff(SupplySession& session, std::uint32_t output)
{
    // Every std::exception becomes a warning, so the switch-off never throws, neither in the
    // clean-up at the end nor inside the stop callback.
    try {
        session.SwitchOff(output);
        return {true, kName + ("supply output " + std::to_string(output)) + " switched off\n"};
    } catch (const std::exception& error) {
        return NotSwitchedOff(output, error.what());
    }
}

// The same over a session of its own, for when the sweep's may be busy.
OutputOff SwitchOutputOff(const VisaLibrary& visa, const std::string& resource, std::uint32_t timeoutMs,
                          std::uint32_t output)
{
    // A session that cannot be opened gives the same warning as a switch-off the supply refused.
    try {
        SupplySession session(visa, resource, timeoutMs);
        return SwitchOutputOff(session, output);
    } catch (const std::exception& error) {
        return NotSwitchedOff(output, error.what());
    }
}

// What the sweep measured, and why it ended early.
struct SweepRun {
    std::vector<SweepPoint> points;
    std::string stopReason;  // empty when every point was measured
    int status = 0;          // 128 + n for a signal, 1 for a failure
};

// The files and the report of the points measured; the exit status they give.
int WriteResults(const HostContext& context, const SweepRun& run, std::uint32_t pointCount, const OutputFile& csvFile,
                 const std::optional<OutputFile>& svgFile, const std::string& plotTitle)
{
    const SweepFigures figures = ComputeFigures(run.points);
    // The note on an incomplete sweep goes into the CSV as a leading "#" line, into the plot title
    // and into the report.
    const std::string incomplete = run.stopReason.empty() ? std::string()
                                                          : "incomplete: " + std::to_string(run.points.size()) +
                                                                " of " + std::to_string(pointCount) +
                                                                " points, stopped by " + run.stopReason;
    // The files first: a console that takes no more text does not cost them.
    std::ostringstream csv;
    if (!incomplete.empty()) {
        csv << "# " << incomplete << '\n';
    }
    WriteSweepCsv(csv, run.points);
    csvFile.Write(csv.str(), context.out);
    if (svgFile) {
        std::ostringstream svg;
        WriteSweepSvg(svg, run.points, figures, plotTitle + (incomplete.empty() ? "" : " (" + incomplete + ")"));
        svgFile->Write(svg.str(), context.out);
    }
    // Names each destination in the report: its path, or "standard output".
    const auto where = [](const OutputFile& file) {
        return file.IsStandardOutput() ? std::string("standard output") : file.Path();
    };

    std::ostringstream report;
    PrintSweepTable(report, run.points);
    report << '\n';
    PrintFigures(report, figures);
    report << "Results:                  " << where(csvFile) << ", plot "
           << (svgFile ? where(*svgFile) : std::string("none")) << (incomplete.empty() ? "" : " (" + incomplete + ")")
           << '\n';
    // Keep standard output the file alone when it carries one.
    if (csvFile.IsStandardOutput() || (svgFile && svgFile->IsStandardOutput())) {
        WriteToStream(context.err, report.str(), "standard error");
    } else {
        WriteToStream(context.out, report.str(), "standard output");
    }
    // Any failed or flagged point makes the exit status 1, even though the files were written.
    return figures.failedPoints + figures.flaggedPoints == 0 ? 0 : 1;
}

}  // namespace

int RunSweep(const CommandOptions& options, const HostContext& context)
{
    // Defaults are 201 points from -10 to 25 dBm, and each end must lie between -150 and 60 dBm.
    const std::uint32_t pointCount = PointCount(options, 201);
    const double startDbm = options.Decimal("start", -10.0, kLowestDriveDbm, kHighestDriveDbm);
    const double stopDbm = options.Decimal("stop", 25.0, kLowestDriveDbm, kHighestDriveDbm);
    const std::uint32_t timeoutMs = options.Number("timeout", SupplySession::kTimeoutMs);
    // Zero is refused, and so is anything above ten minutes.
    if (timeoutMs == 0 || timeoutMs > kLongestTimeoutMs) {
        throw UsageError("--timeout takes 1 to " + std::to_string(kLongestTimeoutMs) + " ms");
    }
    const OutputFile csvFile(options.Value("out", "pae-sweep.csv"), "--out");
    // --no-svg and "--svg none" both leave the plot out.
    const std::string svgPath = options.Flag("no-svg") ? "none" : options.Value("svg", "pae-sweep.svg");
    const std::optional<OutputFile> svgFile =
        svgPath == "none" ? std::nullopt : std::optional<OutputFile>(std::in_place, svgPath, "--svg");
    // Two names for one file are refused before the module is loaded or the supply opened.
    if (svgFile && csvFile.SameFileAs(*svgFile)) {
        throw UsageError("--out and --svg name the same file " + svgFile->Path());
    }
    const bool keepGoing = options.Flag("keep-going");
    const bool keepPartial = options.Flag("keep-partial");
    const bool leaveOn = options.Flag("leave-on");
    const AmplifierSettings settings;
    const AmplifierModel model(settings);
    const std::string& programDirectory = context.programDirectory;

    // Ended in reverse: the module first (closing its sessions), then the
    // output switched off over pae-host's own session, the simulator, and the
    // VISA library the module used.
    const VisaLibrary visa(programDirectory);
    LoadedModule loaded(options.Value("module", context.defaultModulePath), context);
    const PaeModule& module = loaded.module;
    const PluginCatalogue catalogue = DiscoverCatalogue(module);
    Report(context, module, "discovery", std::max(catalogue.versionCode, catalogue.taskTypesCode));
    // Without --param, the plug-in's default text is used with u0 set to the model's supply
    // voltage, so the supply is set to the voltage the model assumes.
    const std::string parameterText = options.Value(
        "param", WithParameter(catalogue.defaultParameterText, "u0", FormatNumber(settings.supplyVoltage)));
    CheckParameterText(parameterText);
    // Both values come from the checked text; setVolts is the reference for each point's voltage
    // check and for the range check after a failed set-up.
    const std::uint32_t output = SupplyOutput(parameterText);
    const double setVolts = SupplyVoltage(parameterText);
    // Both files are checked for writing before the supply is opened, so an unwritable path fails
    // before anything is measured.
    csvFile.CheckWritable();
    if (svgFile) {
        svgFile->CheckWritable();
    }

    // A second stop ends at once: one attempt to switch the output off over a
    // session of its own, since the sweep's may be waiting on the supply.
    std::string resource;
    std::atomic<bool> supplyInUse{false};
    // Captures resource by reference: it is still empty here and is assigned below. supplyInUse
    // turns true only after the session has opened, so until then the callback does nothing. It
    // writes to stderr directly rather than through context.err.
    const StopRequest stop([&] {
        if (supplyInUse) {
            const OutputOff off = leaveOn ? LeftOn(output) : SwitchOutputOff(visa, resource, timeoutMs, output);
            std::fputs(off.message.c_str(), stderr);
            std::fflush(stderr);
        }
    });
    const std::unique_ptr<SimulatorProcess> simulator = StartSimulator(options.Value("supply"), programDirectory);
    // When no simulator was started, --supply has a value, because StartSimulator returns null
    // only in that case.
    resource = simulator ? simulator->Resource() : *options.Value("supply");
    context.err << kName << pointCount << " points from " << startDbm << " to " << stopDbm << " dBm, supply "
                << resource << (simulator ? " (simulated)" : "") << ", VISA library "
                << (visa.File().empty() ? "none" : visa.File()) << '\n';
    std::unique_ptr<SupplySession> session;
    try {
        session = std::make_unique<SupplySession>(visa, resource, timeoutMs);
    } catch (const SupplyError& error) {
        context.err << kName << "cannot use the supply: " << error.what() << '\n';
        // Returns before any set-up, so no output has been touched and nothing is switched off.
        return 1;
    }
    supplyInUse = true;
    // The simulator's load follows the model amplifier, so that its figures are the model's.
    const bool modelLoad = session->IsSimulator();
    context.err << kName << "supply identity: " << session->Identity()
                << (modelLoad ? "; its load follows the model amplifier" : "") << '\n';

    SweepRun run;
    try {
        // Leftover errors would make a correct set-up fail, so they are read and cleared first; a
        // supply that does not answer here throws into the catch below.
        const std::string leftover = ClearLeftoverErrors(*session);
        if (!leftover.empty()) {
            context.err << kName << leftover << '\n';
        }
        // Power and voltage are separate plug-in traces over the same supply, each with its own
        // array of values.
        DcTrace power(module, parameterText, "power", pointCount);
        DcTrace voltage(module, parameterText, "voltage", pointCount);
        const TraceDefinition paeTrace = MakeTraceDefinition(kPluginName, parameterText, kPort, "pae");
        const TraceAnswers paeAnswers = AskAboutTrace(module, paeTrace);
        // The "pae" trace has no interrupts; its answers are only reported, and its requirements
        // shape PaeInputs.
        Report(context, module, "\"pae\" trace",
               std::max({paeAnswers.unitCode, paeAnswers.humanNamesCode, paeAnswers.requirementsCode}));
        PaeInputs inputs(paeAnswers.requirements);

        // The voltage set-up runs only after the power set-up has succeeded; a stop before either
        // leaves setUp at 0, and the loop below does not start.
        RuDadResultCode setUp = stop.Raised() ? 0 : power.SetUp(module, resource);
        if (setUp == 0 && !stop.Raised()) {
            setUp = voltage.SetUp(module, resource);
        }
        if (setUp != 0) {
            // After a failed set-up the supply itself is asked why, and its explanation is joined
            // to the plug-in's failure.
            run.stopReason = Failure(module, "the supply's set-up failed", setUp) + "; " +
                             ExplainSetUpFailure(*session, output, setVolts, kPlugInTimeoutMs);
            // --keep-going reports the failure and clears the reason, so the points are still
            // measured.
            if (keepGoing) {
                context.err << kName << run.stopReason << "; going on (--keep-going)\n";
                run.stopReason.clear();
            }
        }

        // Rounded up: 201 points give 21, so progress shows at 21, 42 and so on up to 189, and
        // then at 201 through the last-point test.
        const std::uint32_t progressEvery = (pointCount + kProgressSteps - 1) / kProgressSteps;
        std::uint32_t failuresInARow = 0;
        // The loop ends after the last point, at any stop reason, or at a stop request, which is
        // checked before each point.
        for (std::uint32_t point = 1; point <= pointCount && run.stopReason.empty() && !stop.Raised(); ++point) {
            // Drive levels are evenly spaced in dBm: 201 points from -10 to 25 dBm are 0.175 dB
            // apart, so point 2 is at -9.825 dBm.
            const double drive = startDbm + (stopDbm - startDbm) * (point - 1) / (pointCount - 1);
            const AmplifierPoint amplifier = model.At(drive);
            std::string loadFailure;
            // The load is set before measuring, so the simulator's current at this point is the
            // model's; a failed setting is recorded and the point is still measured.
            if (modelLoad) {
                try {
                    session->DrawCurrent(output, amplifier.supplyCurrent);
                } catch (const SupplyError& error) {
                    loadFailure = error.what();
                }
            }
            // Both measurements and the calculation run even when one of them fails; the failure
            // is marked on the point.
            const RuDadResultCode measured = power.Measure(module, resource, point);
            const RuDadResultCode voltageMeasured = voltage.Measure(module, resource, point);
            const std::complex<double> dcPower = power.At(point);
            inputs.Set(dcPower, amplifier.a, amplifier.b);
            // Room for one complex result; only its real part, pae[0], is kept.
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
            // The message comes from the largest of the three codes and is empty when that code is
            // 0.
            const RuDadResultCode failure = std::max({measured, voltageMeasured, calculated});
            // Each power in dBm is a wave's squared magnitude over settings.impedance: a squared
            // magnitude of 0.05 over an impedance of 50 is 0.001 W, which is 0 dBm.
            SweepPoint result{point, drive, Dbm(std::norm(amplifier.a) / settings.impedance),
                              Dbm(std::norm(amplifier.b) / settings.impedance), dcPower.real(), pae[0], measured,
                              calculated, failure == 0 ? "" : module.ErrorText(failure), voltage.At(point).real(),
                              voltageMeasured, ""};
            // Only points that succeeded are checked, and the voltage deviation is looked at only
            // when power and PAE are plausible, so each point carries at most one finding.
            if (result.Succeeded()) {
                result.check = Implausibility(result.dcPower, result.pae);
                if (result.check.empty()) {
                    result.check = VoltageDeviation(result.dcVoltage, setVolts);
                }
            }
            run.points.push_back(result);

            // Only the supply's failures count, not a failed PAE calculation; one point without
            // them resets the count.
            const bool supplyFailed = measured != 0 || voltageMeasured != 0 || !loadFailure.empty();
            failuresInARow = supplyFailed ? failuresInARow + 1 : 0;
            // The sweep stops when the count reaches three; with --keep-going it never stops for
            // this.
            if (failuresInARow == kFailuresInARow && !keepGoing) {
                // The reason quotes the simulator load failure when there was one, and otherwise
                // the point's message.
                run.stopReason = std::to_string(kFailuresInARow) + " points in a row without the supply's answer (" +
                                 (loadFailure.empty() ? result.message : loadFailure) + ")";
            }
            // std::endl flushes, so each progress line shows while the sweep runs.
            if (point % progressEvery == 0 || point == pointCount) {
                context.err << kName << point << " of " << pointCount << " points" << std::endl;
            }
            // A failed standard error stream stops the sweep after this point.
            if (!context.err) {
                run.stopReason = "standard error, which takes no more text";
            }
        }
    } catch (const std::exception& error) {
        // Any exception, from the leftover errors through the trace set-ups to a single point,
        // ends the sweep with the points measured so far; those still go through the switch-off
        // and the writing below.
        run.stopReason = error.what();
    }
    // A stop request overrides any other reason and gives the exit status that StopRequest
    // chooses.
    if (stop.Raised()) {
        run.stopReason = stop.Reason();
        run.status = stop.ExitStatus();
    } else if (!run.stopReason.empty()) {
        run.status = 1;
    }

    // Unloaded here so that the switch-off below comes after it; the destructor then does nothing.
    loaded.Unload();
    // Uses the sweep's own session; the stop callback opens a separate one.
    const OutputOff off = leaveOn ? LeftOn(output) : SwitchOutputOff(*session, output);
    // A confirmed switch-off or --leave-on is reported now; a warning is held back so that it is
    // the last line.
    if (off.confirmed) {
        context.err << off.message;
    }
    int status = run.status;
    const std::size_t measured = run.points.size();
    if (!run.stopReason.empty()) {
        context.err << kName << "stopped: " << run.stopReason << ", after " << measured << " of " << pointCount
                    << " points" << (status == 1 && !keepGoing ? " (--keep-going goes on)" : "");
        if (measured == 0) {
            context.err << "; no file written\n";
        } else if (!keepPartial) {
            context.err << "; no file written: --keep-partial writes the " << measured << " points measured\n";
        } else {
            context.err << "; writing the " << measured << " points measured, marked incomplete (--keep-partial)\n";
        }
    }
    // Files are written for a complete sweep, or for a stopped one with --keep-partial and at
    // least one point.
    if (run.stopReason.empty() || (keepPartial && measured > 0)) {
        try {
            // max keeps a signal's status, or a stop's 1, over the 0 that WriteResults may give.
            status = std::max(status, WriteResults(context, run, pointCount, csvFile, svgFile,
                                                   "Model amplifier, " + parameterText + ", supply " +
                                                       (simulator ? std::string("simulated") : resource)));
        } catch (const std::exception& error) {
            context.err << kName << error.what() << '\n';
            // A writing failure is reported and makes the status at least 1.
            status = std::max(status, 1);
        }
    }
    // The warning comes last and makes the status at least 1, even when everything else succeeded.
    if (!off.confirmed) {
        context.err << off.message;
        status = std::max(status, 1);
    }
    return status;
}

}  // namespace RuDad::PaeHost
