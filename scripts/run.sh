#!/usr/bin/env bash
# The main job: builds the plug-in and its tools, then plays the analyzer over one
# sweep of a model amplifier against the simulated DC supply. Extra arguments go to
# `pae-host sweep` (see `build/pae-host sweep --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build -j "$(nproc)" --target Pae pae-host visa dcsupply-sim >&2

build/pae-host sweep --out sweep.csv --svg sweep.svg "$@"
