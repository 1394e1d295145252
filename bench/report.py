"""Prints the table of benchmark figures from a pae-bench JSON file and the
output of pae-memory-soak, with each ratio against its target."""
import json
import statistics
import sys


def medians(path):
    """Median real and CPU time in ns, and counters, of each benchmark's repetitions."""
    runs = {}
    with open(path) as file:
        for run in json.load(file)["benchmarks"]:
            if run.get("run_type") != "iteration" or run.get("error_occurred"):
                continue
            name = run["run_name"].split("/manual_time")[0].split("/iterations")[0]
            runs.setdefault(name, []).append(run)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    result = {}
    for name, repetitions in runs.items():
        real = statistics.median(r["real_time"] * scale[r["time_unit"]] for r in repetitions)
        cpu = statistics.median(r["cpu_time"] * scale[r["time_unit"]] for r in repetitions)
        points = int(name.split("/")[1]) if name.startswith("Sweep/") else 1
        counter = lambda key: statistics.median(r.get(key, float("nan")) for r in repetitions)
        result[name] = {"real": real / points, "cpu": cpu / points, "allocs": counter("allocs_per_call"),
                        "module": counter("module_ns"), "raw": counter("raw_ns"), "ratio": counter("ratio"),
                        "count": len(repetitions)}
    return result


def main():
    figures = medians(sys.argv[1])
    soak = dict(line.strip().split("=", 1) for line in open(sys.argv[2]) if "=" in line)
    rows = []

    def ratio(label, measured, baseline, target, clock):
        m, b = figures[measured][clock], figures[baseline][clock]
        verdict = "" if target is None else ("met" if m / b <= target else "MISSED")
        limit = "-" if target is None else f"<= {target:g}"
        rows.append((label, f"{m:,.1f} ns", f"{b:,.1f} ns", f"{m / b:.2f}", limit, verdict))

    ratio("1. RuDadCalculateTrace / bare formula, per point (CPU time)", "CalculateTraceExport", "BareFormula", 5,
          "cpu")
    ratio("1. RuDadCalculateTrace / bare formula, per point (wall time)", "CalculateTraceExport", "BareFormula",
          None, "real")
    if "CalculateTraceExportInOtherLocale" in figures:
        ratio("1. The same in the C.UTF-8 locale (CPU time)", "CalculateTraceExportInOtherLocale", "BareFormula",
              None, "cpu")
    ratio("2. Sweep 100 000 / sweep 10 points, per point (CPU time)", "Sweep/100000", "Sweep/10", 1.2, "cpu")
    ratio("2. Sweep 1 000 / sweep 10 points, per point (CPU time)", "Sweep/1000", "Sweep/10", 1.2, "cpu")
    def paired(label, name, target):
        if name not in figures:
            rows.append((label, "not measured", "", "", f"<= {target:g}", ""))
            return
        pair = figures[name]
        verdict = "met" if pair["ratio"] <= target else "MISSED"
        rows.append((label, f"{pair['module']:,.0f} ns", f"{pair['raw']:,.0f} ns", f"{pair['ratio']:.3f}",
                     f"<= {target:g}", verdict))

    paired("3. Measurement interrupt / raw socket exchange", "MeasurementInterrupt", 1.10)
    paired("3. Measurement interrupt over VXI-11 / raw VXI-11 calls", "Vxi11MeasurementInterrupt", 1.10)
    paired("3. Set-up interrupt (no settling) / raw socket exchange", "SetUpInterrupt", 1.10)
    if "PyvisaMeasurement" in figures:
        pyvisa, interrupt = figures["PyvisaMeasurement"]["real"], figures["MeasurementInterrupt"]["module"]
        rows.append(("4. pyvisa-py measurement exchange / measurement interrupt", f"{pyvisa:,.0f} ns",
                     f"{interrupt:,.0f} ns", f"{pyvisa / interrupt:.0f}", "-", ""))

    print("| Figure | Measured | Against | Ratio | Target | |")
    print("|---|---:|---:|---:|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()
    print("| Allocations per call | | Target | |")
    print("|---|---:|---|---|")
    for name, target in (("CalculateTraceExport", 0), ("Sweep/100000", 0), ("MeasurementInterrupt", 0),
                         ("Vxi11MeasurementInterrupt", 0), ("SetUpInterrupt", None)):
        if name not in figures:
            continue
        allocations = figures[name]["allocs"]
        verdict = "" if target is None else ("met" if allocations <= target else "MISSED")
        print(f"| {name} | {allocations:.2f} | {'-' if target is None else target} | {verdict} |")
    print()
    growth = int(soak["rss_at_end_kib"]) - int(soak["rss_after_warmup_kib"])
    print(f"| 5. Memory: {int(soak['calculations']):,} calculations and "
          f"{int(soak['measurement_interrupts']):,} measurement interrupts | KiB |")
    print("|---|---:|")
    print(f"| resident after warm-up | {soak['rss_after_warmup_kib']} |")
    print(f"| resident at the end | {soak['rss_at_end_kib']} |")
    print(f"| growth after warm-up (target 0) | {growth} |")
    print(f"| peak resident | {soak['peak_rss_kib']} |")
    print()
    counts = sorted({f["count"] for f in figures.values()})
    print(f"Medians of {', '.join(map(str, counts))} repetitions; per-point figures of the sweeps divided by "
          "their points; an interrupt's figures are the medians over repetitions of each repetition's "
          "medians and their ratio, the interrupt and the raw exchange alternating in every iteration.")


if __name__ == "__main__":
    main()
