#!/usr/bin/env bash
# Real clients against the simulated supply, after the normal build in build/:
# Debian's pyvisa over our build/libvisa.so, pyvisa-py, and lxi-tools, on its
# SOCKET resource (lxi in raw mode), on its VXI-11 INSTR resource
# TCPIP0::127.0.0.1::inst0::INSTR (lxi in its default VXI-11 mode), and pyvisa
# over our library on its HiSLIP resource TCPIP0::127.0.0.1::hislip0,<port>::INSTR;
# then pyvisa's own instrument-assisted tests against build/libvisa.so and a
# test instrument of ours, in a network namespace of their own (about two
# minutes, mostly its shell tests' waits). Each check prints PASS, FAIL (with
# its output) or SKIP (the client does not offer the operation); the last line
# counts them, and any failure makes the exit status non-zero. The VXI-11
# service needs port 111 for its port mapper, or a system port mapper there to
# register with.
set -uo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/test-clients.sh   (no options; runs the clients against the normal build in build/)"
case "$*" in
"") ;;
--help | -h) echo "$usage"; exit 0 ;;
*) echo "$usage" >&2; exit 2 ;;
esac

build=build
# Debian's interpreter, which has Debian's pyvisa and pyvisa-py.
python=/usr/bin/python3
passed=0
failed=0

# check NAME COMMAND...: runs the command; exit 0 passes, 77 skips, else fails.
# With show_count=1 a pass also shows the command's last line (its own count).
show_count=0
check() {
    local name=$1 output status
    shift
    output=$("$@" 2>&1)
    status=$?
    if [ $status -eq 0 ]; then
        if [ "$show_count" = 1 ]; then
            echo "PASS $name: ${output##*$'\n'}"
        else
            echo "PASS $name"
        fi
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
lxi_identity() { # lxi's options for the connection
    local reply
    reply=$(lxi scpi -t 3 -a 127.0.0.1 "$@" "*IDN?") || return 1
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
simulator_pids=()
stop() {
    local pid
    for pid in "${simulator_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$workdir"
}
trap stop EXIT

# start_simulator NAME LINES OPTIONS...: starts a simulated supply that picks a
# free port, and waits for the LINES lines it prints once it serves; the first
# names the port, which goes to $port. False, with its output, when it stops.
start_simulator() {
    local name=$1 lines=$2 out=$workdir/$1.out
    shift 2
    "$build/dcsupply-sim" --port 0 "$@" >"$out" 2>&1 &
    simulator_pids+=($!)
    for _ in $(seq 100); do
        if [ "$(grep -c '^dcsupply-sim .* port ' "$out")" -ge "$lines" ]; then
            port=$(sed -n '1s/.* port \([0-9][0-9]*\)$/\1/p' "$out")
            return 0
        fi
        kill -0 "${simulator_pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    echo "the simulated supply ($name) did not start:"
    cat "$out"
    return 1
}

port=
if ! start_simulator socket 1; then
    exit 2
fi
socket="TCPIP0::127.0.0.1::$port::SOCKET"
cases="query clear flush lock assert_trigger read_stb timeout termination"
for case in $cases; do
    check "pyvisa over libvisa.so, SOCKET: $case" \
        "$python" scripts/clients/pyvisa_cases.py --library "$build/libvisa.so" --resource "$socket" "$case"
done
for case in $cases; do
    check "pyvisa-py, SOCKET: $case" "$python" scripts/clients/pyvisa_cases.py --library @py --resource "$socket" "$case"
done
check "lxi scpi -r, SOCKET: *IDN?" lxi_identity -r -p "$port"

# VXI-11. pyvisa-py's INSTR lock ignores the lock type and never waits, so the
# lock cases are our library's alone; device_lock pits its lock against a
# pyvisa-py client of the same device. pyvisa-py has no remote/local control
# (control_ren) on INSTR.
instr=TCPIP0::127.0.0.1::inst0::INSTR
if start_simulator vxi11 2 --vxi11 >"$workdir/vxi11.failure"; then
    for case in $cases device_lock control_ren unread_answer wait_for_srq; do
        check "pyvisa over libvisa.so, INSTR: $case" \
            "$python" scripts/clients/pyvisa_cases.py --library "$build/libvisa.so" --resource "$instr" "$case"
    done
    for case in query clear flush assert_trigger read_stb timeout termination unread_answer wait_for_srq; do
        check "pyvisa-py, INSTR: $case" "$python" scripts/clients/pyvisa_cases.py --library @py --resource "$instr" "$case"
    done
    check "lxi scpi (VXI-11), INSTR: *IDN?" lxi_identity
else
    echo "FAIL simulated supply serving VXI-11"
    sed 's/^/    /' "$workdir/vxi11.failure"
    failed=$((failed + 1))
fi

# The resource without a port reaches HiSLIP's port 4880; in a network namespace
# of its own, where that port is free whatever else runs on this machine.
hislip_default_port() {
    unshare -n true 2>/dev/null || { echo "no network namespace of its own (needs root)"; return 77; }
    unshare -n bash -c '
        ip link set lo up || exit 1
        "$1" --port 0 --hislip >"$4/default-port.out" 2>&1 &
        pid=$!
        for _ in $(seq 50); do grep -q "HiSLIP on .* port 4880$" "$4/default-port.out" && break; sleep 0.1; done
        "$2" scripts/clients/pyvisa_cases.py --library "$3" --resource TCPIP0::127.0.0.1::hislip0::INSTR query
        status=$?
        kill $pid
        wait $pid
        exit $status' _ "$build/dcsupply-sim" "$python" "$build/libvisa.so" "$workdir"
}

# HiSLIP, on a free port. Debian's pyvisa-py predates its HiSLIP client, so our
# library is the only client here.
if start_simulator hislip 2 --hislip 0 >"$workdir/hislip.failure"; then
    hislip_port=$(sed -n 's/^dcsupply-sim HiSLIP on .* port \([0-9][0-9]*\)$/\1/p' "$workdir/hislip.out")
    hislip="TCPIP0::127.0.0.1::hislip0,$hislip_port::INSTR"
    for case in $cases control_ren large_reply wait_for_srq; do
        check "pyvisa over libvisa.so, HiSLIP: $case" \
            "$python" scripts/clients/pyvisa_cases.py --library "$build/libvisa.so" --resource "$hislip" "$case"
    done
    check "pyvisa over libvisa.so, HiSLIP on port 4880: query" hislip_default_port
else
    echo "FAIL simulated supply serving HiSLIP"
    sed 's/^/    /' "$workdir/hislip.failure"
    failed=$((failed + 1))
fi

# The suite ends with its own count line, shown on a pass too.
show_count=1 check "pyvisa's instrument-assisted tests over libvisa.so" \
    scripts/clients/pyvisa_suite.sh "$build/libvisa.so"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
