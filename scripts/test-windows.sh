#!/usr/bin/env bash
# The Windows x86-64 build, tested on Linux: cross-builds Pae.dll, visa64.dll,
# pae-host.exe and the test programs in build-windows/ with mingw-w64, checks the
# binaries' export and import tables, runs each test program once under Wine,
# and sweeps the model amplifier with pae-host.exe against the simulated supply
# of the Linux build (configured in build/ when missing), which must give the
# same points as the Linux pae-host: once over TCP, once over VXI-11 (a TCPIP
# INSTR resource found through port 111), once over HiSLIP (a TCPIP INSTR
# resource on a free port, also swept by the Linux pae-host), once over the
# serial port COM1, a pseudo-terminal bridged to the simulator's TCP port.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)
source scripts/steps.sh
tests_line=
sweep_line=
serial_line=
vxi11_line=
hislip_line=

report() {
    echo
    echo "Windows build summary:"
    printf '  %s\n' "${summary[@]}"
    [ -z "$tests_line" ] || echo "  $tests_line"
    [ -z "$sweep_line" ] || echo "  $sweep_line"
    [ -z "$serial_line" ] || echo "  $serial_line"
    [ -z "$vxi11_line" ] || echo "  $vxi11_line"
    [ -z "$hislip_line" ] || echo "  $hislip_line"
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
# at the end. Its COM1 is the device this link names, which the serial sweep
# points at a pseudo-terminal.
export WINEPREFIX=$repo/build-windows/wine-prefix
serial_link=$repo/build-windows/com1-pty
source scripts/wine.sh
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

# Wine links each COM port to its device when it starts, from its own search of
# the system's serial ports unless the registry names the device; the next
# start after this one links COM1 to the serial link.
boot_wine() {
    mkdir -p "$WINEPREFIX"
    {
        wineboot -i &&
            wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$serial_link" /f &&
            wineserver -w
    } >"$repo/build-windows/wineboot.log" 2>&1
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

# Each test program runs all its cases in one Wine process.
run_test_programs() {
    wait "$boot_pid"
    # A program that fails is run once more: under Wine a child process now and
    # then fails to start at all (seen once in pae-host's tests, never on a rerun).
    # A fault that repeats still fails this step.
    ctest --test-dir build-windows --output-on-failure -j "$jobs" -E 'Exports' --repeat until-pass:2 || return 1
    local log=build-windows/Testing/Temporary/LastTest.log
    tests_line="$(grep -c '^\[==========\] .* ran\.' "$log") Wine processes ran $(
        grep -o '^\[  PASSED  \] [0-9]* test' "$log" | awk '{ n += $4 } END { print n }') passing tests"
    echo "$tests_line"
}

# One sweep of N points through a pae-host against a freshly started simulated
# supply, over TCP (SOCKET), over VXI-11 (INSTR, through port 111), over HiSLIP
# (INSTR on the port the simulator names in its second line) or over COM1 (a
# pseudo-terminal bridged to the simulator).
sweep_with() { # label, socket, instr, hislip or serial, points, then the pae-host command
    local label=$1 link=$2 points=$3 port sim_pid bridge_pid= supply status=0
    shift 3
    local out=$repo/build-windows/sweep-$label.csv
    local options=(--port 0)
    [ "$link" = instr ] && options+=(--vxi11)
    [ "$link" = hislip ] && options+=(--hislip 0)
    coproc SIM { exec build/dcsupply-sim "${options[@]}"; }
    sim_pid=$SIM_PID
    read -r line <&"${SIM[0]}"
    port=${line##* }
    supply="TCPIP0::127.0.0.1::$port::SOCKET"
    [ "$link" = instr ] && supply="TCPIP0::127.0.0.1::inst0::INSTR"
    if [ "$link" = hislip ]; then
        read -r line <&"${SIM[0]}"
        supply="TCPIP0::127.0.0.1::hislip0,${line##* }::INSTR"
    fi
    if [ "$link" = serial ]; then
        python3 scripts/serial-bridge.py --link "$serial_link" --port "$port" >"${out%.csv}.bridge" 2>&1 &
        bridge_pid=$!
        for _ in $(seq 100); do
            grep -q '^ready' "${out%.csv}.bridge" || ! kill -0 "$bridge_pid" 2>/dev/null && break
            sleep 0.1
        done
        supply=ASRL1::INSTR
    fi
    if ! "$@" sweep --supply "$supply" --points "$points" --out "$out" --svg "${out%.csv}.svg" \
        >"${out%.csv}.log" 2>&1; then
        cat "${out%.csv}.log" ${bridge_pid:+"${out%.csv}.bridge"} >&2
        status=1
    fi
    if [ -n "$bridge_pid" ]; then
        kill "$bridge_pid" 2>/dev/null || true
        wait "$bridge_pid" || true
    fi
    kill "$sim_pid"
    wait "$sim_pid" || true
    return $status
}

# Compares two sweeps' CSV files: same rows and columns, numbers equal within
# 1e-12 relative, other fields equal; prints how alike they are.
compare_csv() { # Linux CSV, Windows CSV
    python3 - "$1" "$2" <<'EOF'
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
print(f"{len(linux) - 1} rows alike, largest relative difference {worst:g}")
EOF
}

compare_sweeps() {
    sweep_with linux socket 201 build/pae-host &&
        sweep_with windows socket 201 wine build-windows/pae-host.exe || return 1
    sweep_line="sweep: $(compare_csv build-windows/sweep-linux.csv build-windows/sweep-windows.csv)" || return 1
    echo "$sweep_line"
}

# The same sweep with visa64.dll reaching the supply as a VXI-11 instrument.
compare_vxi11_sweep() {
    sweep_with windows-instr instr 201 wine build-windows/pae-host.exe || return 1
    vxi11_line="sweep over VXI-11: $(compare_csv build-windows/sweep-linux.csv build-windows/sweep-windows-instr.csv)" ||
        return 1
    echo "$vxi11_line"
}

# The same sweep over HiSLIP, by the Linux pae-host and by pae-host.exe with visa64.dll.
compare_hislip_sweeps() {
    sweep_with linux-hislip hislip 201 build/pae-host &&
        sweep_with windows-hislip hislip 201 wine build-windows/pae-host.exe || return 1
    local linux windows
    linux=$(compare_csv build-windows/sweep-linux.csv build-windows/sweep-linux-hislip.csv) &&
        windows=$(compare_csv build-windows/sweep-linux.csv build-windows/sweep-windows-hislip.csv) || return 1
    hislip_line="sweep over HiSLIP: Linux $linux; Windows $windows"
    echo "$hislip_line"
}

# A short sweep: the serial port is the slow way to the supply.
compare_serial_sweeps() {
    sweep_with linux-short socket 11 build/pae-host &&
        sweep_with windows-serial serial 11 wine build-windows/pae-host.exe || return 1
    serial_line="sweep over COM1: $(compare_csv build-windows/sweep-linux-short.csv build-windows/sweep-windows-serial.csv)" ||
        return 1
    echo "$serial_line"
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
step "sweep: pae-host.exe under Wine over TCPIP INSTR (VXI-11)" compare_vxi11_sweep
step "sweep over TCPIP INSTR (HiSLIP): pae-host and pae-host.exe under Wine" compare_hislip_sweeps
step "sweep over ASRL1::INSTR: pae-host.exe under Wine against pae-host" compare_serial_sweeps
report
