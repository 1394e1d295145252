#!/usr/bin/env bash
# Real clients against the simulated supply, after the normal build in build/:
# Debian's pyvisa over our build/libvisa.so, pyvisa-py, and lxi-tools in raw
# mode. Each check prints PASS, FAIL (with its output) or SKIP (the client does
# not offer the operation); the last line counts them, and any failure makes
# the exit status non-zero.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build
# Debian's interpreter, which has Debian's pyvisa and pyvisa-py.
python=/usr/bin/python3
passed=0
failed=0

# check NAME COMMAND...: runs the command; exit 0 passes, 77 skips, else fails.
check() {
    local name=$1 output status
    shift
    output=$("$@" 2>&1)
    status=$?
    if [ $status -eq 0 ]; then
        echo "PASS $name"
        passed=$((passed + 1))
    elif [ $status -eq 77 ]; then
        echo "SKIP $name: ${output##*$'\n'}"
    else
        echo "FAIL $name"
        sed 's/^/    /' <<<"$output"
        failed=$((failed + 1))
    fi
}

# The identity must come back whole: lxi answers 0 also when it gets nothing.
lxi_identity() {
    local reply
    reply=$(lxi scpi -r -t 3 -a 127.0.0.1 -p "$1" "*IDN?") || return 1
    echo "$reply"
    [ "$(tr -cd ',' <<<"$reply" | wc -c)" -eq 3 ]
}

for program in "$build/dcsupply-sim" "$build/libvisa.so"; do
    if [ ! -e "$program" ]; then
        echo "$program is missing: build the tree in $build/ first" >&2
        exit 2
    fi
done

workdir=$(mktemp -d)
simulator_pid=
stop() {
    if [ -n "$simulator_pid" ]; then
        kill "$simulator_pid" 2>/dev/null
        wait "$simulator_pid" 2>/dev/null
    fi
    rm -rf "$workdir"
}
trap stop EXIT

# The simulator picks a free port and names it in its first line.
"$build/dcsupply-sim" --port 0 >"$workdir/simulator.out" 2>&1 &
simulator_pid=$!
port=
for _ in $(seq 100); do
    port=$(sed -n '1s/.* port \([0-9][0-9]*\)$/\1/p' "$workdir/simulator.out")
    [ -n "$port" ] && break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "the simulated supply did not start:" >&2
    cat "$workdir/simulator.out" >&2
    exit 2
fi

cases="query clear flush lock assert_trigger read_stb timeout termination"
for case in $cases; do
    check "pyvisa over libvisa.so: $case" \
        "$python" scripts/clients/pyvisa_cases.py --library "$build/libvisa.so" --port "$port" "$case"
done
for case in $cases; do
    check "pyvisa-py: $case" "$python" scripts/clients/pyvisa_cases.py --library @py --port "$port" "$case"
done
check "lxi scpi -r: *IDN?" lxi_identity "$port"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
