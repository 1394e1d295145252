#!/usr/bin/env bash
# Clients nobody here wrote against the simulated supply's VXI-11 service
# (TCPIP0::127.0.0.1::inst0::INSTR): lxi-tools in its default VXI-11 mode,
# pyvisa-py, and Debian's pyvisa over our build/libvisa.so. Each check prints
# PASS or FAIL; the last line counts them, and the exit status is 1 when any
# failed. The simulator needs port 111 for its port mapper, or a system port
# mapper to register with there.
set -uo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3
resource=TCPIP0::127.0.0.1::inst0::INSTR
passed=0
failed=0

check() { # name, then the command; its output must contain the expected text in $expect
    local name=$1 output
    shift
    if output=$("$@" 2>&1) && [[ $output == *"$expect"* ]]; then
        echo "PASS  $name"
        passed=$((passed + 1))
    else
        echo "FAIL  $name"
        printf '%s\n' "$output" | sed 's/^/      /' | tail -5
        failed=$((failed + 1))
    fi
}

# One pyvisa call on the INSTR resource with the given back end ("@py" or a library path).
pyvisa_call() { # backend, python expression on inst
    timeout 60 "$python" - "$1" "$resource" "$2" <<'PY'
import sys
import pyvisa
backend, resource, expression = sys.argv[1:]
rm = pyvisa.ResourceManager(backend)
inst = rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=3000)
print(eval(expression, {"inst": inst}))
inst.close()
rm.close()
PY
}

cmake --build build -j2 --target dcsupply-sim visa >/dev/null || { echo "FAIL  build"; echo "0 passed, 1 failed"; exit 1; }

log=$(mktemp)
coproc simulator { exec build/dcsupply-sim --port 0 --vxi11 2>"$log"; }
simulator_pid=$simulator_PID
trap 'kill "$simulator_pid" 2>/dev/null; wait "$simulator_pid" 2>/dev/null; rm -f "$log"' EXIT
read -r -t 10 _ <&"${simulator[0]}"
if ! read -r -t 10 vxi11_line <&"${simulator[0]}"; then
    echo "FAIL  simulator with VXI-11: $(cat "$log")"
    echo "0 passed, 1 failed"
    exit 1
fi
echo "      $vxi11_line"

expect="Pae Simulation"
check "lxi scpi (VXI-11) *IDN?" timeout 60 lxi scpi -a 127.0.0.1 "*IDN?"
check "pyvisa-py INSTR query" pyvisa_call @py 'inst.query("*IDN?")'
check "pyvisa over libvisa.so INSTR query" pyvisa_call build/libvisa.so 'inst.query("*IDN?")'

# MAV (bit 4) shows the reply left unread.
expect="MAV True"
read_stb='(inst.write("*IDN?"), "MAV %s" % bool(inst.read_stb() & 16))[1]'
check "pyvisa-py INSTR read_stb" pyvisa_call @py "$read_stb"
check "pyvisa over libvisa.so INSTR read_stb" pyvisa_call build/libvisa.so "$read_stb"

# A device clear drops the reply left unread: the next query gets its own.
expect="after clear 5"
clear='(inst.write("VOLT 5;*IDN?"), inst.clear(), "after clear %s" % inst.query("VOLT?"))[2]'
check "pyvisa-py INSTR clear" pyvisa_call @py "$clear"
check "pyvisa over libvisa.so INSTR clear" pyvisa_call build/libvisa.so "$clear"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
