#!/usr/bin/env bash
# Runs the benchmarks and the memory soak of a build and prints the table of
# figures. Every pair is measured in the same run, repetitions interleaved at
# random, and compared by medians.
#
# Both programs, and the simulated supplies they start, run on CPU 0 alone: an
# exchange between processes on two cores waits for the idle core to wake,
# which costs several times the exchange itself and lands on one side of a
# comparison or the other by chance.
#
# Usage: bench/run-benchmarks.sh [BUILD_DIR] [REPETITIONS]
# BUILD_DIR is a Release build of the project (default: build).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
repetitions="${2:-15}"
python=/usr/bin/python3

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT

PAE_BENCH_PYTHON="$python" taskset -c 0 "$build/pae-bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 \
  --benchmark_out="$results/bench.json" --benchmark_out_format=json >/dev/null 2>"$results/bench.log" ||
  { cat "$results/bench.log" >&2; exit 1; }
taskset -c 0 "$build/pae-memory-soak" >"$results/soak.txt"

"$python" "$here/report.py" "$results/bench.json" "$results/soak.txt"
