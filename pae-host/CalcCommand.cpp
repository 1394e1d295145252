#include "pae-host/Commands.h"
#include "pae-host/Discovery.h"
#include "pae-host/HostRecords.h"
#include "pae-host/WavesFile.h"

#include <fstream>
#include <optional>
#include <stdexcept>

namespace RuDad::PaeHost {

namespace {

// Positions of the DC power trace and the two waves among the "pae" trace's
// requirement texts, told apart by the host's own trace syntax.
struct InputRoles {
    std::size_t dcPower = 0;
    std::size_t a = 0;
    std::size_t b = 0;
};

InputRoles AssignRoles(const std::vector<std::string>& requirements)
{
    std::optional<std::size_t> dcPower;
    std::optional<std::size_t> a;
    std::optional<std::size_t> b;
    for (std::size_t i = 0; i < requirements.size(); ++i) {
        const std::string& text = requirements[i];
        if (text.rfind("cu(", 0) == 0) {
            dcPower = i;
        } else if (text.rfind("a", 0) == 0) {
            a = i;
        } else if (text.rfind("b", 0) == 0) {
            b = i;
        }
    }
    if (requirements.size() != 3 || !dcPower || !a || !b) {
        throw std::runtime_error("the plug-in did not name a DC power trace and the waves a and b for \"pae\"");
    }
    return InputRoles{*dcPower, *a, *b};
}

void SetRecord(TraceData& record, const std::string& name, std::complex<double> value)
{
    record = TraceData{};
    name.copy(record.name, PAE_TEXT_BUFFER_SIZE - 1);
    record.value[0] = value.real();
    record.value[1] = value.imag();
}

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
    const InputRoles roles = AssignRoles(answers.requirements);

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

    TraceData records[3];
    TraceData* inputs[3] = {&records[0], &records[1], &records[2]};
    PaeSummary summary;
    out << "point,pae,code,message\n";
    for (const WaveRow& row : rows) {
        SetRecord(records[roles.dcPower], answers.requirements[roles.dcPower], row.dcPower);
        SetRecord(records[roles.a], answers.requirements[roles.a], row.a);
        SetRecord(records[roles.b], answers.requirements[roles.b], row.b);
        double result[2] = {};
        const RuDadResultCode code = module.CalculateTrace(&trace, nullptr, nullptr, 3, inputs, result);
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
