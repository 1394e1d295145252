#!/usr/bin/env bash
# pyvisa's own instrument-assisted tests (Debian's python3-pyvisa) against a VISA
# library and the test instrument of visalib/tests/suite_instrument.py, which
# serves the fixed ports the tests use (111, 5025) on 127.0.0.1. They run in a
# network namespace of their own, so root is needed (exit 77 without it).
# Ends with pytest's count line; the exit status is non-zero on any failure. The
# suite's own skips and expected failures stay as it declares them.
#
#   scripts/clients/pyvisa_suite.sh LIBRARY      (e.g. build/libvisa.so)
set -uo pipefail
if [ "${1-}" != --in-namespace ]; then
    [ $# -eq 1 ] || { echo "usage: $0 LIBRARY" >&2; exit 2; }
    [ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace of its own"; exit 77; }
    exec unshare -n "$0" --in-namespace "$(realpath "$1")"
fi
library=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3
ip link set lo up

workdir=$(mktemp -d)
instrument_pid=
stop() {
    [ -n "$instrument_pid" ] && kill "$instrument_pid" 2>/dev/null && wait "$instrument_pid" 2>/dev/null
    rm -rf "$workdir"
}
trap stop EXIT

"$python" "$here/visalib/tests/suite_instrument.py" >"$workdir/instrument.out" 2>&1 &
instrument_pid=$!
for _ in $(seq 50); do
    grep -q '^ready$' "$workdir/instrument.out" && break
    sleep 0.1
done
if ! grep -q '^ready$' "$workdir/instrument.out"; then
    echo "the test instrument did not start:"
    cat "$workdir/instrument.out"
    exit 1
fi

# The suite's resources: the VXI-11 device with its alias, and the raw socket.
cat >"$workdir/resources" <<'LIST'
tcpip = TCPIP::127.0.0.1::INSTR
TCPIP::127.0.0.1::5025::SOCKET
LIST
suite=$("$python" -c 'import os, pyvisa.testsuite.keysight_assisted_tests as t; print(os.path.dirname(t.__file__))')
cd "$workdir" || exit 1
PYVISA_KEYSIGHT_VIRTUAL_INSTR=1 PYVISA_LIBRARY=$library LIBVISA_ALIAS_FILE=$workdir/resources \
    PYTHONDONTWRITEBYTECODE=1 HOME=$workdir \
    nice -n -10 timeout 600 "$python" -m pytest -p no:cacheprovider -q -rfEs "$suite"
