#!/usr/bin/env python3
"""A VISA client that nobody here wrote talks to the simulated supply.

pyvisa either loads the given VISA library (our libvisa.so) or, with "@py",
its own pure-Python back end. The check opens the simulator's SOCKET resource,
queries "*IDN?" and "MEAS:VOLT?", reads the status byte and closes.
Exits 77 (skipped) only when the client cannot be imported.
"""
import argparse
import select
import subprocess
import sys

SKIPPED = 77


def start_simulator(program):
    simulator = subprocess.Popen([program, "--port", "0"], stdout=subprocess.PIPE, text=True)
    ready, _, _ = select.select([simulator.stdout], [], [], 10)
    line = simulator.stdout.readline() if ready else ""
    if not line.startswith("dcsupply-sim listening on 127.0.0.1 port "):
        simulator.kill()
        sys.exit(f"simulator did not start: {line!r}")
    return simulator, int(line.split()[-1])


def read_status_byte(pyvisa, instrument, library):
    """viReadSTB in IEEE 488.2 strings mode; pyvisa-py has no viReadSTB on sockets and asks "*STB?" itself."""
    if library == "@py":
        return int(instrument.query("*STB?"))
    instrument.set_visa_attribute(pyvisa.constants.VI_ATTR_IO_PROT, pyvisa.constants.VI_PROT_4882_STRS)
    return instrument.read_stb()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--library", required=True, help='path of a VISA library, or "@py"')
    args = parser.parse_args()
    try:
        import pyvisa
        if args.library == "@py":
            import pyvisa_py  # noqa: F401
    except ImportError as error:
        print(f"skipped: {error}")
        return SKIPPED

    simulator, port = start_simulator(args.simulator)
    try:
        rm = pyvisa.ResourceManager(args.library)
        resource = f"TCPIP0::127.0.0.1::{port}::SOCKET"
        instrument = rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=3000)
        identity = instrument.query("*IDN?")
        assert identity.count(",") == 3, identity
        volts = float(instrument.query("MEAS:VOLT?"))
        status_byte = read_status_byte(pyvisa, instrument, args.library)
        assert 0 <= status_byte <= 255, status_byte
        info = rm.resource_info(resource)
        assert info.interface_type == pyvisa.constants.InterfaceType.tcpip, info
        instrument.close()
        rm.close()
        print(f"{args.library}: {identity!r}, {volts} V, status byte {status_byte}")
    finally:
        simulator.terminate()
        simulator.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
