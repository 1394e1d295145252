#!/usr/bin/env bash
# The USB checks, run as root inside the machine of scripts/usb-vm.sh: the
# simulated supply becomes a USB device (dummy_hcd's controller, FunctionFS),
# then clients nobody here wrote and ours talk to it.
#
#   scripts/usb/vm-checks.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
resource=USB0::0x1209::0x0001::SIM0001::INSTR
work=$(mktemp -d)
ffs=$work/ffs
failures=0
sim=

finish() {
    [ -z "$sim" ] || kill "$sim" 2>/dev/null
    wait 2>/dev/null
    scripts/usb-gadget.sh down "$ffs" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

check() { # name, then the command
    local name=$1 begin=$SECONDS
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "PASS  $name ($((SECONDS - begin)) s)"
    else
        echo "FAIL  $name ($((SECONDS - begin)) s)"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}

wait_for() { # seconds, then the condition
    local until=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.1
    done
}

start_device() {
    scripts/usb-gadget.sh up "$ffs" SIM0001 || return 1
    "$build/dcsupply-sim" --port 0 --usb-ffs "$ffs" >"$work/sim.out" 2>"$work/sim.err" &
    sim=$!
    wait_for 20 grep -q "USB function ready" "$work/sim.out" || { cat "$work/sim.err"; return 1; }
    scripts/usb-gadget.sh bind && wait_for 20 test -e /dev/usbtmc0
}

kernel_driver() {
    python3 - <<'PY'
import os
fd = os.open("/dev/usbtmc0", os.O_RDWR)
os.write(fd, b"*IDN?\n")
reply = os.read(fd, 4096).decode()
assert reply.split(",")[2] == "SIM0001", reply
os.write(fd, b"MEAS:VOLT?\n")
float(os.read(fd, 4096))
PY
}

# Opening a resource, with its status and what the library logs.
open_status() { # resource, then the command's prefix (e.g. setpriv ...)
    local name=$1
    shift
    "$@" python3 -c '
import sys, pyvisa
try:
    pyvisa.ResourceManager(sys.argv[1]).open_resource(sys.argv[2])
    print("opened")
except pyvisa.errors.VisaIOError as error:
    print(error.abbreviation)' "$build/libvisa.so" "$name"
}

# Without access to the device node: the standard's status and a line naming the device.
no_permission() {
    local out
    out=$(open_status "$resource" setpriv --reuid=65534 --regid=65534 --clear-groups 2>&1)
    echo "$out"
    grep -q "^VI_ERROR_NPERMISSION" <<<"$out" && grep -q "libvisa: no permission to open USB device" <<<"$out"
}

# dummy_hcd's root hub is a USB device without a USBTMC interface.
not_usbtmc() {
    local out
    out=$(open_status USB0::0x1D6B::0x0002::dummy_hcd.0::INSTR 2>&1)
    echo "$out"
    grep -q "^VI_ERROR_RSRC_NFOUND" <<<"$out" && grep -q "no USBTMC interface" <<<"$out"
}

socket_resource() { echo "TCPIP0::127.0.0.1::$(sed -n '1s/.* port \([0-9]*\)$/\1/p' "$work/sim.out")::SOCKET"; }

# The same sweep over the socket and over USB: the same figures and points.
sweep_figures() {
    (cd "$work" && "$build/pae-host" sweep --supply "$(socket_resource)" --out socket.csv --svg socket.svg >socket.txt) &&
        (cd "$work" && "$build/pae-host" sweep --supply "$resource" --out usb.csv --svg usb.svg >usb.txt) || return 1
    [ "$(wc -l <"$work/usb.csv")" -eq 202 ] && cmp "$work/socket.csv" "$work/usb.csv" &&
        diff <(grep -v -i "supply\|library\|^Results" "$work/socket.txt") \
            <(grep -v -i "supply\|library\|^Results" "$work/usb.txt")
}

# The device unplugged mid-sweep: the connection is lost (VI_ERROR_CONN_LOST,
# the plug-in's "connection was lost"), pae-host stops with exit status 1,
# writes no file and reports its attempt to switch the output off. The sweep is
# long enough (about two minutes) that it cannot end before the unplugging.
unplugged_mid_sweep() {
    (cd "$work" && exec "$build/pae-host" sweep --supply "$resource" --points 5001 --out lost.csv --svg lost.svg \
        >lost.txt 2>lost.err) &
    local host=$!
    wait_for 60 grep -q " of 5001 points" "$work/lost.err"
    scripts/usb-gadget.sh unbind
    wait $host
    local status=$?
    cat "$work/lost.err"
    [ $status -eq 1 ] && grep -q "connection was lost" "$work/lost.err" &&
        grep -q "could not switch supply output 1 off" "$work/lost.err" && [ ! -e "$work/lost.csv" ]
}

check "gadget set up, simulator bound to dummy_hcd" start_device
check "kernel usbtmc driver: write and read /dev/usbtmc0" kernel_driver
python3 scripts/usb/usb_cases.py --library "$build/libvisa.so" --resource "$resource" || failures=$((failures + 1))
check "kernel usbtmc driver attached again after our sessions" test -e /dev/usbtmc0
python3 scripts/usb/usb_cases.py --library @py --resource "$resource" || failures=$((failures + 1))
check "no permission on the device: VI_ERROR_NPERMISSION, the device named" no_permission
check "a device that is not USBTMC: VI_ERROR_RSRC_NFOUND, the reason logged" not_usbtmc
check "pae-host sweep over USB: 201 points, the same figures as over the socket" sweep_figures
check "gadget unbound mid-sweep: VI_ERROR_CONN_LOST, output-off attempt reported" unplugged_mid_sweep
exit $((failures > 0))
