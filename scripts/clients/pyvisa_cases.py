#!/usr/bin/env python3
"""One check of a VISA client against a resource of the simulated supply.

    pyvisa_cases.py --library PATH|@py --resource NAME CASE

NAME is the supply's SOCKET resource (TCPIP0::127.0.0.1::<port>::SOCKET), its
VXI-11 one (TCPIP0::127.0.0.1::inst0::INSTR) or its HiSLIP one
(TCPIP0::127.0.0.1::hislip0,<port>::INSTR). pyvisa loads the VISA library at
PATH (ours: build/libvisa.so) or, with "@py", its pure-Python back end,
pyvisa-py. Exits 0 when the case holds, 1 when it does not, and 77 when
pyvisa-py does not offer the operation or attribute on that resource (it has
no locks, flush or IEEE 488.2 strings mode on a SOCKET); a VISA library that
lacks one fails.
"""
import argparse
import sys
import threading
import time

import pyvisa
from pyvisa import constants
from pyvisa.errors import VisaIOError

UNSUPPORTED = 77
NOT_OFFERED = (constants.StatusCode.error_nonsupported_operation, constants.StatusCode.error_nonsupported_attribute)


def open_supply(rm, resource, **options):
    return rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=3000, **options)


def is_socket(resource):
    return resource.upper().endswith("::SOCKET")


def is_hislip(resource):
    return "::HISLIP" in resource.upper()


def strings_mode(supply, resource):
    """A SOCKET has no status byte or trigger message of its own: IEEE 488.2 strings give them."""
    if is_socket(resource):
        supply.set_visa_attribute(constants.VI_ATTR_IO_PROT, constants.VI_PROT_4882_STRS)


def no_error_queued(supply):
    code = supply.query("SYST:ERR?").split(",")[0]
    assert int(code) == 0, code


def case_query(rm, resource):
    identity = open_supply(rm, resource).query("*IDN?")
    assert identity.count(",") == 3, identity


def case_clear(rm, resource):
    supply = open_supply(rm, resource)
    supply.write("*IDN?")
    time.sleep(0.2)  # the reply has come in and is now stale
    supply.clear()
    assert supply.query("*OPC?") == "1"


def case_flush(rm, resource):
    supply = open_supply(rm, resource)
    supply.write("*IDN?")
    time.sleep(0.2)
    assert len(supply.read_bytes(4)) == 4
    supply.flush(constants.BufferOperation.discard_read_buffer_no_io)
    assert supply.query("*OPC?") == "1"


def case_lock(rm, resource):
    holder = open_supply(rm, resource)
    other = open_supply(rm, resource)
    holder.lock_excl()
    assert holder.lock_state == constants.AccessModes.exclusive_lock
    try:
        other.write("*OPC?")
        raise AssertionError("a second session wrote to an exclusively locked resource")
    except VisaIOError as error:
        assert error.error_code == constants.StatusCode.error_resource_locked, error
    assert holder.query("*OPC?") == "1"
    holder.unlock()
    assert other.query("*OPC?") == "1"
    key = holder.lock(requested_key="bench")
    assert other.lock(requested_key=key) == key
    assert other.query("*OPC?") == "1"
    other.unlock()
    holder.unlock()


def case_device_lock(rm, resource):
    """On an INSTR resource an exclusive lock is the device's: a client of another VISA
    library (pyvisa-py) is kept out, and a lock request waits for that client's lock up
    to the request's time-out. Needs --library PATH: pyvisa-py's own lock never waits."""
    outsider = open_supply(pyvisa.ResourceManager("@py"), resource)
    holder = open_supply(rm, resource)
    holder.lock_excl()
    # pyvisa-py reports the device's error as it is on a status-byte read (on a
    # write it reports any as an I/O error).
    try:
        outsider.read_stb()
        raise AssertionError("another client reached a device locked by this one")
    except VisaIOError as error:
        assert error.error_code == constants.StatusCode.error_resource_locked, error
    holder.unlock()
    assert outsider.query("*OPC?") == "1"
    outsider.lock_excl()
    release = threading.Timer(0.5, outsider.unlock)
    release.start()
    start = time.monotonic()
    holder.lock_excl(timeout=5000)
    waited = time.monotonic() - start
    release.join()
    assert 0.4 <= waited < 4, waited
    holder.unlock()


def case_control_ren(rm, resource):
    """INSTR only (pyvisa offers control_ren on TCPIP INSTR alone): the modes that address
    the device put it in remote or local, as the simulator's SIM:REM? shows; local
    lockout has no VXI-11 call and is refused, while HiSLIP carries every mode."""
    supply = open_supply(rm, resource)
    supply.control_ren(constants.RENLineOperation.asrt_address)
    assert supply.query("SIM:REM?") == "1"
    supply.control_ren(constants.RENLineOperation.address_gtl)
    assert supply.query("SIM:REM?") == "0"
    if is_hislip(resource):
        supply.control_ren(constants.RENLineOperation.asrt_address_llo)
        assert supply.query("SIM:REM?") == "1"
        return
    try:
        supply.control_ren(constants.RENLineOperation.asrt_address_llo)
        raise AssertionError("local lockout was reported as done")
    except VisaIOError as error:
        assert error.error_code == constants.StatusCode.error_nonsupported_mode, error
    assert supply.query("SIM:REM?") == "0"


def case_large_reply(rm, resource):
    """HiSLIP only: a reply of more than 1 MB comes whole in messages of at most 1 KB,
    the maximum message size asked for, and the supply answers as before after it."""
    supply = open_supply(rm, resource)
    assert supply.get_visa_attribute(constants.VI_ATTR_TCPIP_IS_HISLIP) == constants.VI_TRUE
    supply.set_visa_attribute(constants.VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, 1)
    identity = supply.query("*IDN?")
    count = (1 << 20) // len(identity) + 1
    reply = supply.query(";".join(["*IDN?"] * count))
    assert reply == ";".join([identity] * count), len(reply)
    assert len(reply) >= 1 << 20
    assert supply.query("*OPC?") == "1"


def case_assert_trigger(rm, resource):
    supply = open_supply(rm, resource)
    strings_mode(supply, resource)
    supply.assert_trigger()
    assert supply.query("*OPC?") == "1"
    no_error_queued(supply)


def case_read_stb(rm, resource):
    supply = open_supply(rm, resource)
    strings_mode(supply, resource)
    status_byte = supply.read_stb()
    assert 0 <= status_byte <= 255, status_byte
    assert supply.query("*OPC?") == "1"
    if not is_socket(resource):
        # The device's own status byte shows a reply left unread (MAV, bit 4).
        supply.write("*IDN?")
        assert supply.read_stb() & 16, "no MAV with a reply waiting"
        assert supply.read().count(",") == 3


def case_unread_answer(rm, resource):
    """INSTR only: an answer waits at the device until read, and a new message discards
    an unread one with -410 "Query INTERRUPTED", so the next query gets its own answer.
    (On a SOCKET the answer has already left the device; the client drops it.)"""
    supply = open_supply(rm, resource)
    supply.write("*CLS")
    supply.write("*IDN?")
    selected = supply.query("INST:NSEL?")
    assert selected.isdigit(), f"INST:NSEL? answered {selected!r}"
    error = supply.query("SYST:ERR?")
    assert error.startswith("-410,"), error


def case_wait_for_srq(rm, resource):
    """INSTR only (a SOCKET carries no service requests): the supply requests service
    once *OPC has completed and *SRE enables the event summary. pyvisa offers
    wait_for_srq on GPIB resources alone; this is its wait, on any INSTR resource."""
    supply = open_supply(rm, resource)
    supply.write("*CLS;*ESE 1;*SRE 32")
    srq = constants.EventType.service_request
    supply.enable_event(srq, constants.EventMechanism.queue)
    try:
        supply.write("VOLT 1.5;*OPC")
        response = supply.wait_on_event(srq, 3000)
        assert response.event.event_type == srq, response.event.event_type
        assert supply.read_stb() & 32, "the event summary did not ask"
    finally:
        supply.discard_events(srq, constants.EventMechanism.queue)
        supply.disable_event(srq, constants.EventMechanism.queue)
        supply.write("*CLS;*SRE 0")


def case_timeout(rm, resource):
    supply = open_supply(rm, resource)
    supply.timeout = 300
    assert supply.get_visa_attribute(constants.VI_ATTR_TMO_VALUE) == 300
    start = time.monotonic()
    try:
        supply.read()  # nothing was asked: nothing comes
        raise AssertionError("a read with nothing to read returned")
    except VisaIOError as error:
        assert error.error_code == constants.StatusCode.error_timeout, error
    elapsed = time.monotonic() - start
    assert 0.25 <= elapsed < 2.5, elapsed


def case_termination(rm, resource):
    supply = open_supply(rm, resource)
    assert supply.get_visa_attribute(constants.VI_ATTR_TERMCHAR) == ord("\n")
    assert supply.get_visa_attribute(constants.VI_ATTR_TERMCHAR_EN) == constants.VI_TRUE
    supply.write_termination = "\r\n"
    supply.read_termination = "\r\n"
    assert supply.get_visa_attribute(constants.VI_ATTR_TERMCHAR) == ord("\n")
    assert supply.query("*OPC?").strip() == "1"
    supply.read_termination = "\n"
    supply.write_termination = "\n"
    supply.write("VOLT 2.5")
    assert float(supply.query("VOLT?")) == 2.5


CASES = {name[len("case_"):]: function for name, function in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True, help='path of a VISA library, or "@py"')
    parser.add_argument("--resource", required=True, help="the supply's SOCKET or INSTR resource")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    rm = pyvisa.ResourceManager(args.library)
    try:
        CASES[args.case](rm, args.resource)
    except (NotImplementedError, VisaIOError) as error:
        # Only pyvisa-py may lack an operation: our library must serve them all.
        offered = not isinstance(error, NotImplementedError) and error.error_code not in NOT_OFFERED
        if args.library == "@py" and not offered:
            print(f"not offered by this back end: {error!r}")
            return UNSUPPORTED
        raise
    finally:
        rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
