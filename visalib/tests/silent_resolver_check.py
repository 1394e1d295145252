#!/usr/bin/env python3
"""viOpen gives up on a host name whose DNS server never answers once the open
time-out has passed, instead of waiting out the resolver's own retries.

The check runs in a network and mount namespace of its own: loopback only, and a
resolv.conf that sends the queries to a socket on 127.0.0.1 that takes them and
never answers. The library is then unloaded while the look-up given up on is
still running, which must not bring the process down when it ends. Exits 77
(skipped) when namespaces are not permitted or the system's name service does
not ask DNS.
"""
import _ctypes
import argparse
import ctypes
import fcntl
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
VI_ERROR_TMO = -1073807339
OPEN_TIMEOUT_MS = 500
RESOLVER_TIMEOUT_S = 2


def bring_loopback_up():
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(control, siocgifflags, request))[1]
        fcntl.ioctl(control, siocsifflags, struct.pack("16sh", b"lo", flags | iff_up))


def inside(library, resolv_conf):
    bring_loopback_up()
    subprocess.run(["mount", "--bind", resolv_conf, "/etc/resolv.conf"], check=True)
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    silent.bind(("127.0.0.1", 53))
    visa = ctypes.CDLL(library)
    manager = ctypes.c_uint32()
    session = ctypes.c_uint32()
    assert visa.viOpenDefaultRM(ctypes.byref(manager)) == 0
    start = time.monotonic()
    status = visa.viOpen(manager, b"TCPIP::supply.example::5025::SOCKET", 0, OPEN_TIMEOUT_MS, ctypes.byref(session))
    elapsed = time.monotonic() - start
    silent.settimeout(0)
    try:
        silent.recvfrom(512)
    except BlockingIOError:
        print("skipped: the name service did not ask the DNS server")
        return SKIPPED
    print(f"viOpen: status {status & 0xFFFFFFFF:#x} after {elapsed:.3f} s")
    if status != VI_ERROR_TMO or not 0.4 <= elapsed < RESOLVER_TIMEOUT_S:
        print(f"FAIL: expected VI_ERROR_TMO after about {OPEN_TIMEOUT_MS} ms")
        return 1
    visa.viClose(manager)
    _ctypes.dlclose(visa._handle)
    time.sleep(3 * RESOLVER_TIMEOUT_S)  # the resolver gives up meanwhile
    print("the process outlived the look-up it gave up on")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--inside", metavar="RESOLV_CONF")
    args = parser.parse_args()
    if args.inside:
        return inside(args.library, args.inside)
    with tempfile.TemporaryDirectory() as folder:
        resolv_conf = os.path.join(folder, "resolv.conf")
        with open(resolv_conf, "w") as out:
            out.write(f"nameserver 127.0.0.1\noptions timeout:{RESOLVER_TIMEOUT_S} attempts:1\n")
        command = [sys.executable, os.path.abspath(__file__), "--library", args.library, "--inside", resolv_conf]
        try:
            probe = subprocess.run(["unshare", "--mount", "--net", "true"], capture_output=True)
        except FileNotFoundError:
            probe = None
        if probe is None or probe.returncode != 0:
            print("skipped: no permission for network and mount namespaces")
            return SKIPPED
        return subprocess.run(["unshare", "--mount", "--net"] + command, timeout=60).returncode


if __name__ == "__main__":
    sys.exit(main())
