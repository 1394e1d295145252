#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/HostRecords.h"
#include "pae-host/PaeInputs.h"
#include "pae-host/WavesFile.h"

#include <fstream>
#include <optional>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

struct PaeSummary {
    std::size_t points = 0;
    std::size_t failures = 0;
    std::optional<double> peak;
    std::uint32_t peakPoint = 0;

    void Add(std::uint32_t point, double pae, RuDadResultCode code)
    {
        ++points;
        if (code != 0) {
            ++failures;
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
    const std::vector<WaveRow> rows = ReadWavesFile(*inPath);

    const PaeModule module(options.Value("module", context.defaultModulePath));
    module.OnLoadDll();
    const PluginCatalogue catalogue = DiscoverCatalogue(module);
    const TraceDefinition trace =
        MakeTraceDefinition(options.Value("plugin-name", kPluginName),
                            options.Value("param", catalogue.defaultParameterText), options.Number("port", 1), "pae");
    const TraceAnswers answers = AskAboutTrace(module, trace);
    if (answers.requirementsCode != 0) {
        throw std::runtime_error("the plug-in refused the \"pae\" trace: " + module.ErrorText(answers.requirementsCode));
    }
    PaeInputs inputs(answers.requirements);

    std::ofstream file;
    const std::optional<std::string> outPath = options.Value("out");
    if (outPath) {
        file.open(*outPath);
        if (!file) {
            throw std::runtime_error(*outPath + ": cannot write the result file");
        }
    }
    std::ostream& out = outPath ? file : context.out;
    // Keep standard output a clean table when it carries the results.
    std::ostream& summaryOut = outPath ? context.out : context.err;

    PaeSummary summary;
    out << "point,pae,code,message\n";
    for (const WaveRow& row : rows) {
        inputs.Set(row.dcPower, row.a, row.b);
        double result[2] = {};
        const RuDadResultCode code =
            module.CalculateTrace(&trace, nullptr, nullptr, inputs.Count(), inputs.Pointers(), result);
        out << row.point << ',' << FormatNumber(result[0]) << ',' << code << ','
            << (code == 0 ? std::string() : "\"" + module.ErrorText(code) + "\"") << '\n';
        summary.Add(row.point, result[0], code);
    }
    module.OnUnloadDll();

    summaryOut << "points: " << summary.points << '\n';
    if (summary.peak) {
        summaryOut << "peak PAE: " << FormatNumber(*summary.peak) << " at point " << summary.peakPoint << '\n';
    } else {
        summaryOut << "peak PAE: none\n";
    }
    summaryOut << "failures: " << summary.failures << '\n';
    return 0;
}

}  // namespace RuDad::PaeHost
