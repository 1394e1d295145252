#!/usr/bin/env python3
"""VISA clients against the simulated supply as a USB device, inside the
machine of scripts/usb-vm.sh.

    usb_cases.py --library PATH|@py --resource USB0::0x1209::0x0001::SIM0001::INSTR

pyvisa loads our VISA library at PATH, or with "@py" pyvisa-py (through
pyusb). Prints PASS or FAIL for each case; exits 1 when any failed.
"""
import argparse
import os
import sys
import threading
import time
import traceback

import pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "clients"))
from pyvisa_cases import case_wait_for_srq  # noqa: E402  (the same case as over the LAN)


def open_supply(rm, resource, timeout=3000):
    return rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=timeout)


def expect_timeout(call, *args):
    try:
        call(*args)
    except VisaIOError as error:
        assert error.error_code == constants.StatusCode.error_timeout, error
        return
    raise AssertionError("no time-out")


def case_listed(rm, resource):
    found = rm.list_resources("USB?*INSTR")
    assert resource in found, found


def case_listed_by_serial(rm, resource):
    """pyvisa-py names the device its own way (decimal IDs, the interface number)."""
    found = rm.list_resources("USB?*INSTR")
    assert any("::SIM0001::" in name for name in found), found


def case_query(rm, resource):
    identity = open_supply(rm, resource).query("*IDN?")
    assert identity.split(",")[2] == "SIM0001", identity


def case_decimal_ids_and_interface_number(rm, resource):
    """The name pyvisa-py lists: decimal IDs and the interface number."""
    supply = open_supply(rm, "USB0::4617::1::SIM0001::0::INSTR")
    assert supply.query("*IDN?").split(",")[2] == "SIM0001"
    assert supply.get_visa_attribute(constants.VI_ATTR_USB_INTFC_NUM) == 0


def case_attributes(rm, resource):
    supply = open_supply(rm, resource)
    assert supply.get_visa_attribute(constants.VI_ATTR_MANF_ID) == 0x1209
    assert supply.get_visa_attribute(constants.VI_ATTR_MODEL_CODE) == 0x0001
    assert supply.get_visa_attribute(constants.VI_ATTR_USB_SERIAL_NUM) == "SIM0001"
    assert supply.get_visa_attribute(constants.VI_ATTR_USB_PROTOCOL) == 1
    assert supply.get_visa_attribute(constants.VI_ATTR_MANF_NAME) == "Pae Simulation"


def case_read_stb(rm, resource):
    supply = open_supply(rm, resource)
    supply.write("*CLS")
    assert supply.read_stb() & 0x10 == 0
    supply.write("*IDN?")
    time.sleep(0.2)
    assert supply.read_stb() & 0x10, "MAV not set with a reply waiting"
    supply.read()


def case_clear(rm, resource):
    supply = open_supply(rm, resource)
    supply.write("*IDN?")
    time.sleep(0.2)
    supply.clear()
    assert supply.query("*OPC?") == "1"


def case_trigger(rm, resource):
    supply = open_supply(rm, resource)
    supply.assert_trigger()
    assert supply.query("SYST:ERR?").split(",")[0] == "0"


def case_remote_local(rm, resource):
    supply = open_supply(rm, resource)
    supply.control_ren(constants.RENLineOperation.asrt_address)
    supply.write("*CLS")
    assert supply.query("SIM:REM?") == "1"
    # USB488: with REN asserted, the next message puts the device in remote again.
    supply.control_ren(constants.RENLineOperation.deassert_gtl)
    assert supply.query("SIM:REM?") == "0"


def case_timeout_aborts(rm, resource):
    """A reply that never comes: time-out, abort, and the next query answered right."""
    supply = open_supply(rm, resource, timeout=500)
    supply.write('SIM:FAULT:NOREP "MEAS:VOLT?"')
    expect_timeout(supply.query, "MEAS:VOLT?")
    supply.write("SIM:FAULT:CLE")
    assert supply.query("*IDN?").split(",")[2] == "SIM0001"
    # A reply that comes after the time-out is never read in place of the next one's.
    supply.write("SIM:FAULT:DEL 800,1")
    expect_timeout(supply.query, "*IDN?")
    time.sleep(1.0)
    supply.timeout = 3000
    assert supply.query("*OPC?") == "1"


def case_clear_mid_transfer(rm, resource):
    """A clear while the reply is on its way: neither it nor a late one is read later."""
    supply = open_supply(rm, resource, timeout=300)
    supply.write("SIM:FAULT:DEL 800,1")
    supply.write("*IDN?")
    expect_timeout(supply.read)
    supply.clear()
    time.sleep(1.0)  # the delayed reply is due now
    supply.timeout = 3000
    assert supply.query("*OPC?") == "1"
    supply.write("*IDN?")
    partial = supply.read_bytes(5)
    supply.clear()
    assert partial == b"Pae S", partial
    assert supply.query("*OPC?") == "1"


def case_srq_while_read_waits(rm, resource):
    """A service request comes while a read waits on bulk-IN for a reply that is not
    coming: it is queued then, and the read still times out as its own."""
    supply = open_supply(rm, resource)
    srq = constants.EventType.service_request
    supply.enable_event(srq, constants.EventMechanism.queue)
    supply.write("*CLS;*ESE 1;*SRE 32;VOLT 1.5;*OPC")
    failures = []

    def read():
        try:
            expect_timeout(supply.read)
        except AssertionError as error:
            failures.append(error)

    reader = threading.Thread(target=read)
    reader.start()
    try:
        start = time.monotonic()
        response = supply.wait_on_event(srq, 2500)
        assert response.event.event_type == srq, response.event.event_type
        assert time.monotonic() - start < 2.5
    finally:
        reader.join()
        supply.disable_event(srq, constants.EventMechanism.queue)
        supply.write("*CLS;*SRE 0")
    assert not failures, failures
    assert supply.read_stb() & 0x40 == 0, "the request still asks after *CLS"


CASES = {
    "our": [case_listed, case_query, case_decimal_ids_and_interface_number, case_attributes, case_read_stb,
            case_clear, case_trigger, case_remote_local, case_timeout_aborts, case_clear_mid_transfer,
            case_wait_for_srq, case_srq_while_read_waits],
    # pyvisa-py 0.5 has no status byte or clear on USB resources.
    "@py": [case_listed_by_serial, case_query],
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True)
    parser.add_argument("--resource", required=True)
    args = parser.parse_args()
    rm = pyvisa.ResourceManager(args.library)
    client = "pyvisa-py" if args.library == "@py" else "pyvisa over " + args.library
    failed = 0
    for case in CASES["@py" if args.library == "@py" else "our"]:
        name = case.__name__[len("case_"):]
        try:
            case(rm, args.resource)
            print(f"PASS  {client}: {name}", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL  {client}: {name}", flush=True)
            traceback.print_exc(file=sys.stdout)
    rm.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
