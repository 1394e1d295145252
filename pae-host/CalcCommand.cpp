/*
 * Runs the calc command, which reads a waves file and passes each row's DC power and waves through
 * the plug-in's CalculateTrace. It writes a CSV table of per-point PAE, result codes and
 * plausibility checks, plus a summary. The module is loaded before discovery and trace questions,
 * and unloaded after the last calculation, before the table is written. The parameter text is
 * checked up front: unusable values abort the run, while missing keys only produce warnings. The
 * exit status is 1 when any point failed or was flagged.
 */
#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/HostRecords.h"
#include "pae-host/OutputFile.h"
#include "pae-host/PaeInputs.h"
#include "pae-host/ParameterText.h"
#include "pae-host/PointCheck.h"
#include "pae-host/WavesFile.h"

#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

// The plug-in's result for a parameter text it cannot use.
constexpr RuDadResultCode kInvalidParameterText = 2;

// Tallies per-point outcomes; only points with result 0 and an empty check compete for the peak,
// so a failed or flagged point never becomes the peak. For example, PAE 0.3 ok, 0.5 flagged and
// 0.4 ok give peak 0.4 at the third point, with one flagged.
struct PaeSummary {
    std::size_t points = 0;
    std::size_t failures = 0;
    std::size_t flagged = 0;
    std::optional<double> peak;
    std::uint32_t peakPoint = 0;

    void Add(std::uint32_t point, double pae, RuDadResultCode code, const std::string& check)
    {
        ++points;
        if (code != 0) {
            ++failures;
        } else if (!check.empty()) {
            ++flagged;
        } else if (!peak || pae > *peak) {
            peak = pae;
            peakPoint = point;
        }
    }
};

}  // namespace

int RunCalc(const CommandOptions& options, const HostContext& context)
{
    const std::optional<std::string> inPath = options.Value("in");
    if (!inPath) {
        throw UsageError("calc needs --in WAVES.csv");
    }
    const OutputFile out(options.Value("out", "-"), "--out");
    // This is checked before anything is read or loaded, since writing the table would overwrite
    // the waves file.
    if (out.SameFileAs(*inPath)) {
        throw UsageError("--out names the waves file " + *inPath + ", which would be lost");
    }
    const std::vector<WaveRow> rows = ReadWavesFile(*inPath);

    const PaeModule module(options.Value("module", context.defaultModulePath));
    module.OnLoadDll();
    const PluginCatalogue catalogue = DiscoverCatalogue(module);
    const std::string parameterText = options.Value("param", catalogue.defaultParameterText);
    // A value the plug-in would misuse (an impedance of 0 gives a PAE of 0 at
    // every point) is refused; a missing key is named before the first point
    // and in each point's message, since the plug-in's result 2 says only
    // that the text is faulty.
    const std::string unusable = UnusableText(parameterText, InvalidValues(parameterText, kCalculationKeys));
    if (!unusable.empty()) {
        throw UsageError(unusable);
    }
    std::string faults;
    for (const std::string& fault : MissingKeys(parameterText, kCalculationKeys)) {
        context.err << "pae-host calc: " << fault << '\n';
        faults += (faults.empty() ? "" : "; ") + fault;
    }
    const TraceDefinition trace =
        MakeTraceDefinition(options.Value("plugin-name", kPluginName), parameterText, options.Number("port", 1), "pae");
    const TraceAnswers answers = AskAboutTrace(module, trace);
    if (answers.requirementsCode != 0) {
        throw std::runtime_error("the plug-in refused the \"pae\" trace: " + module.ErrorText(answers.requirementsCode));
    }
    // Sized from the plug-in's stated requirements; each row refills the same buffers before its
    // call.
    PaeInputs inputs(answers.requirements);
    // An unwritable output is reported before any point is calculated, although the table is
    // written only after the loop.
    out.CheckWritable();

    PaeSummary summary;
    std::ostringstream table;
    table << "point,pae,code,message,check\n";
    for (const WaveRow& row : rows) {
        inputs.Set(row.dcPower, row.a, row.b);
        // The result starts at zero, so anything the plug-in leaves unwritten prints as 0.
        double result[2] = {};
        const RuDadResultCode code =
            module.CalculateTrace(&trace, nullptr, nullptr, inputs.Count(), inputs.Pointers(), result);
        // Only successful points are checked, so a point counts as either a failure or a flagged
        // point, never both.
        const std::string check = code == 0 ? Implausibility(row.dcPower, result[0]) : std::string();
        table << row.point << ',' << FormatNumber(result[0]) << ',' << code << ','
              << (code == 0 ? std::string()
                            : CsvQuoted(module.ErrorText(code) +
                                        (code == kInvalidParameterText && !faults.empty() ? " (" + faults + ")" : "")))
              << ',' << CsvQuoted(check) << '\n';
        summary.Add(row.point, result[0], code, check);
    }
    module.OnUnloadDll();
    out.Write(table.str(), context.out);

    // Keep standard output a clean table when it carries the results.
    std::ostream& summaryOut = out.IsStandardOutput() ? context.err : context.out;
    summaryOut << "points: " << summary.points << '\n';
    if (summary.peak) {
        summaryOut << "peak PAE: " << FormatNumber(*summary.peak) << " at point " << summary.peakPoint << '\n';
    } else {
        summaryOut << "peak PAE: none\n";
    }
    summaryOut << "flagged: " << summary.flagged << '\n' << "failures: " << summary.failures << '\n';
    // An empty waves file gives 0 points, "peak PAE: none" and exit status 0.
    return summary.failures + summary.flagged == 0 ? 0 : 1;
}

}  // namespace RuDad::PaeHost
