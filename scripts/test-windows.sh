#!/usr/bin/env bash
# The Windows x86-64 build, tested on Linux: cross-builds Pae.dll, visa64.dll,
# pae-host.exe and the test programs in build-windows/ with mingw-w64, checks the
# binaries' export and import tables, runs each test program once under Wine,
# and sweeps the model amplifier with pae-host.exe against the simulated supply
# of the Linux build (configured in build/ when missing), which must give the
# same points as the Linux pae-host.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)
source scripts/steps.sh
tests_line=
sweep_line=

report() {
    echo
    echo "Windows build summary:"
    printf '  %s\n' "${summary[@]}"
    [ -z "$tests_line" ] || echo "  $tests_line"
    [ -z "$sweep_line" ] || echo "  $sweep_line"
    echo "  total $((SECONDS - started)) s"
}

# The GoogleTest sources that the googletest package ships: the folder that
# holds both googletest/ and googlemock/.
googletest_sources() {
    local file dir
    for file in $(dpkg -L googletest | grep '/CMakeLists.txt$'); do
        dir=$(dirname "$file")
        if [ -d "$dir/googletest" ] && [ -d "$dir/googlemock" ]; then
            echo "$dir"
            return
        fi
    done
    echo "the googletest package holds no GoogleTest sources" >&2
    return 1
}

# A private Wine installation inside the build tree, started once and stopped
# at the end. Mono and Gecko are never asked for: nothing here needs them.
export WINEPREFIX=$repo/build-windows/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_started=false
stop_wine() {
    if $wine_started; then
        wineserver -k 2>/dev/null || true
    fi
}
trap stop_wine EXIT

configure_windows() {
    cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release -DPAE_BUILD_TESTS=ON \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_PROJECT_Pae_INCLUDE="$repo/cmake/CrossBuildTests.cmake" \
        -DPAE_GOOGLETEST_SOURCE_DIR="$(googletest_sources)" >/dev/null
}

configure_linux() {
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
}

boot_wine() {
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$repo/build-windows/wineboot.log" 2>&1
}

build_all() {
    # The Linux pieces the comparison needs are built one after the other with
    # the Windows build, not both at once, on a small machine.
    cmake --build build-windows -j "$jobs" &&
        cmake --build build -j "$jobs" --target pae-host Pae visa dcsupply-sim
}

check_tables() {
    ctest --test-dir build-windows -V -R 'Exports'
}

# Each test program runs once, all its cases in one Wine process.
run_test_programs() {
    wait "$boot_pid"
    ctest --test-dir build-windows --output-on-failure -j "$jobs" -E 'Exports' || return 1
    local log=build-windows/Testing/Temporary/LastTest.log
    tests_line="$(grep -c '^\[==========\] .* ran\.' "$log") Wine processes ran $(
        grep -o '^\[  PASSED  \] [0-9]* test' "$log" | awk '{ n += $4 } END { print n }') passing tests"
    echo "$tests_line"
}

# One sweep through each build's pae-host against a freshly started simulated
# supply; prints the CSV file's path.
sweep_with() { # label, then the pae-host command
    local label=$1 port sim_pid
    shift
    local out=$repo/build-windows/sweep-$label.csv
    coproc SIM { exec build/dcsupply-sim --port 0; }
    sim_pid=$SIM_PID
    read -r line <&"${SIM[0]}"
    port=${line##* }
    if ! "$@" sweep --supply "TCPIP0::127.0.0.1::$port::SOCKET" --out "$out" --svg "${out%.csv}.svg" \
        >"${out%.csv}.log" 2>&1; then
        cat "${out%.csv}.log" >&2
        kill "$sim_pid"
        wait "$sim_pid" || true
        return 1
    fi
    kill "$sim_pid"
    wait "$sim_pid" || true
}

compare_sweeps() {
    sweep_with linux build/pae-host &&
        sweep_with windows wine build-windows/pae-host.exe || return 1
    sweep_line=$(python3 - build-windows/sweep-linux.csv build-windows/sweep-windows.csv <<'EOF'
# Same rows and columns; numbers equal within 1e-12 relative, other fields equal.
import csv, math, sys

def rows(path):
    with open(path, newline="") as f:
        return [row for row in csv.reader(f) if row and not row[0].startswith("#")]

def number(text):
    try:
        return float(text)
    except ValueError:
        return None

linux, windows = rows(sys.argv[1]), rows(sys.argv[2])
if len(linux) != len(windows):
    sys.exit(f"{len(linux)} rows from Linux, {len(windows)} from Windows")
worst = 0.0
for index, (a_row, b_row) in enumerate(zip(linux, windows), start=1):
    if len(a_row) != len(b_row):
        sys.exit(f"row {index}: {a_row} against {b_row}")
    for a, b in zip(a_row, b_row):
        x, y = number(a), number(b)
        if x is None or y is None:
            if a != b:
                sys.exit(f"row {index}: {a!r} against {b!r}")
        elif x != y and not (math.isnan(x) and math.isnan(y)):
            difference = abs(x - y) / max(abs(x), abs(y))
            worst = max(worst, difference)
            if difference > 1e-12:
                sys.exit(f"row {index}: {a} against {b}")
print(f"sweep: {len(linux) - 1} rows alike, largest relative difference {worst:g}")
EOF
    ) || return 1
    echo "$sweep_line"
}

step "configure the Windows build" configure_windows
wine_started=true
boot_wine &
boot_pid=$!
step "configure the Linux build" configure_linux
step "build" build_all
step "export and import tables" check_tables
step "test programs under Wine" run_test_programs
step "sweep: pae-host.exe under Wine against pae-host" compare_sweeps
report
