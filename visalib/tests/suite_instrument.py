#!/usr/bin/env python3
"""The instrument pyvisa's instrument-assisted tests talk to, on 127.0.0.1.

    suite_instrument.py

Serves, until killed, what those tests ask of it: the port mapper on port 111,
a VXI-11 device (core channel on a free port, interrupt channel to the
client's own listener) and a raw socket on port 5025. It prints "ready" once
every port listens. The ports are fixed, so it runs in a network namespace of
its own (scripts/clients/pyvisa_suite.sh).

Both kinds of connection take line-feed-ended messages:
  RECEIVE       the next message, line feed included, is kept
  SEND          the kept message is the reply
  RCVSLOWSRQ    the next message is kept for SENDSLOWSRQ
  SENDSLOWSRQ   half a second later, the kept message is the reply and the
                device requests service (VXI-11 links that enabled it)
  *IDN?, *STB?  identity and status byte; anything else is ignored.
A VXI-11 link drops a reply still unread when a new message comes, as a
device does; a device clear drops its reply and what it kept.
"""
import socket
import socketserver
import struct
import sys
import threading

CORE_PROGRAM, INTERRUPT_PROGRAM, PORTMAP_PROGRAM = 0x0607AF, 0x0607B1, 100000
# The suite's shell test looks for this maker's name in the identity.
IDENTITY = b"Keysight Technologies,Suite Test Instrument,0,1.0\n"
SRQ_DELAY_S = 0.5
MAV, RQS = 0x10, 0x40

# VXI-11 procedures and errors.
CREATE_LINK, DEVICE_WRITE, DEVICE_READ, READSTB = 10, 11, 12, 13
TRIGGER, CLEAR, REMOTE, LOCAL, LOCK, UNLOCK, ENABLE_SRQ = 14, 15, 16, 17, 18, 19, 20
DESTROY_LINK, CREATE_INTR_CHAN, DESTROY_INTR_CHAN, INTR_SRQ = 23, 25, 26, 30
NO_ERROR, INVALID_LINK, DEVICE_LOCKED, NO_LOCK_HELD, IO_TIMEOUT = 0, 4, 11, 12, 15
END, TERMCHAR_SET, REASON_REQCNT, REASON_CHR, REASON_END = 0x08, 0x80, 1, 2, 4


class Xdr:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        (value,) = struct.unpack_from(">I", self.data, self.at)
        self.at += 4
        return value

    def opaque(self):
        length = self.u32()
        value = self.data[self.at:self.at + length]
        self.at += (length + 3) & ~3
        return value


def u32(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


def opaque(data):
    return u32(len(data)) + data + b"\0" * (-len(data) % 4)


def read_record(stream):
    record = b""
    while True:
        mark = stream.read(4)
        if len(mark) < 4:
            return None
        (word,) = struct.unpack(">I", mark)
        record += stream.read(word & 0x7FFFFFFF)
        if word & 0x80000000:
            return record


def send_record(sock, record):
    sock.sendall(struct.pack(">I", 0x80000000 | len(record)) + record)


def reply(xid, results=b""):
    return u32(xid, 1, 0, 0, 0, 0) + results


class Messages:
    """The message layer both connections share: lines in, replies out."""

    def __init__(self, respond, request_service=None):
        self.respond, self.request_service = respond, request_service
        self.partial, self.keep, self.kept, self.slow = b"", None, b"", b""

    def take(self, data):
        self.partial += data
        while b"\n" in self.partial:
            line, self.partial = self.partial.split(b"\n", 1)
            self.message(line + b"\n")

    def message(self, line):
        if self.keep:
            setattr(self, self.keep, line)
            self.keep = None
            return
        command = line.strip().upper()
        if command == b"RECEIVE":
            self.keep = "kept"
        elif command == b"RCVSLOWSRQ":
            self.keep = "slow"
        elif command == b"SEND":
            self.respond(self.kept)
        elif command == b"SENDSLOWSRQ":
            slow = self.slow
            threading.Timer(SRQ_DELAY_S, self.serve_slowly, (slow,)).start()
        elif command == b"*IDN?":
            self.respond(IDENTITY)
        elif command == b"*STB?":
            self.respond(b"0\n")

    def serve_slowly(self, data):
        self.respond(data)
        if self.request_service:
            self.request_service()

    def clear(self):
        self.partial, self.keep, self.kept, self.slow = b"", None, b"", b""


class DeviceLink:
    def __init__(self, connection):
        self.connection = connection
        self.output = b""
        self.ready = threading.Condition()
        self.messages = Messages(self.put_output, self.request_service)
        self.srq_handle = None

    def put_output(self, data):
        with self.ready:
            self.output += data
            self.ready.notify_all()

    def request_service(self):
        if self.srq_handle is not None:
            self.connection.interrupt(self.srq_handle)

    def write(self, data):
        with self.ready:
            self.output = b""
        self.messages.take(data)

    def read(self, size, timeout_ms, flags, term):
        with self.ready:
            self.ready.wait_for(lambda: self.output, timeout=None if timeout_ms == 0xFFFFFFFF else timeout_ms / 1000)
            if not self.output:
                return IO_TIMEOUT, 0, b""
            count = min(max(size, 1), len(self.output))
            reason = 0
            if flags & TERMCHAR_SET and bytes([term]) in self.output[:count]:
                count = self.output.index(bytes([term])) + 1
                reason |= REASON_CHR
            data, self.output = self.output[:count], self.output[count:]
            if not self.output:
                reason |= REASON_END
            elif count == size:
                reason |= REASON_REQCNT
            return NO_ERROR, reason, data

    def status_byte(self):
        with self.ready:
            return MAV if self.output else 0

    def clear(self):
        with self.ready:
            self.output = b""
        self.messages.clear()


class Device:
    lock = threading.Lock()
    links = {}
    next_link = 1
    lock_owner = None


class CoreChannel(socketserver.StreamRequestHandler):
    def setup(self):
        super().setup()
        self.send_lock = threading.Lock()
        self.interrupts = None
        self.interrupt_xid = 0
        self.own_links = []

    def interrupt(self, handle):
        with self.send_lock:
            if self.interrupts is None:
                return
            self.interrupt_xid += 1
            call = u32(self.interrupt_xid, 0, 2, INTERRUPT_PROGRAM, 1, INTR_SRQ, 0, 0, 0, 0) + opaque(handle)
            try:
                send_record(self.interrupts, call)
            except OSError:
                pass

    def handle(self):
        try:
            while True:
                record = read_record(self.rfile)
                if record is None:
                    break
                args = Xdr(record)
                xid, _, _, program, _, procedure = (args.u32() for _ in range(6))
                args.u32(), args.opaque(), args.u32(), args.opaque()  # credentials, verifier
                results = self.call(procedure, args)
                send_record(self.request, reply(xid, results))
        finally:
            with Device.lock:
                for link in self.own_links:
                    Device.links.pop(link, None)
                    if Device.lock_owner == link:
                        Device.lock_owner = None
            if self.interrupts is not None:
                self.interrupts.close()

    def link(self, args):
        lid = args.u32()
        with Device.lock:
            link = Device.links.get(lid)
            if link is None:
                return lid, None, INVALID_LINK
            if Device.lock_owner not in (None, lid):
                return lid, None, DEVICE_LOCKED
        return lid, link, NO_ERROR

    def call(self, procedure, args):
        if procedure == CREATE_LINK:
            with Device.lock:
                lid = Device.next_link
                Device.next_link += 1
                Device.links[lid] = DeviceLink(self)
            self.own_links.append(lid)
            return u32(NO_ERROR, lid, 0, 16384)
        if procedure == DESTROY_LINK:
            lid = args.u32()
            with Device.lock:
                Device.links.pop(lid, None)
                if Device.lock_owner == lid:
                    Device.lock_owner = None
            return u32(NO_ERROR)
        if procedure == CREATE_INTR_CHAN:
            address, port = args.u32(), args.u32()
            host = socket.inet_ntoa(struct.pack(">I", address))
            with self.send_lock:
                self.interrupts = socket.create_connection((host, port), timeout=2)
            # Replies to device_intr_srq are read and dropped.
            threading.Thread(target=self.drain, args=(self.interrupts,), daemon=True).start()
            return u32(NO_ERROR)
        if procedure == DESTROY_INTR_CHAN:
            with self.send_lock:
                if self.interrupts is not None:
                    self.interrupts.close()
                self.interrupts = None
            return u32(NO_ERROR)
        if procedure == UNLOCK:
            lid = args.u32()
            with Device.lock:
                if Device.lock_owner != lid:
                    return u32(NO_LOCK_HELD)
                Device.lock_owner = None
            return u32(NO_ERROR)
        lid, link, error = self.link(args)
        if procedure == DEVICE_WRITE:
            _, _, flags, data = args.u32(), args.u32(), args.u32(), args.opaque()
            if error == NO_ERROR:
                link.write(bytes(data))
            return u32(error, len(data) if error == NO_ERROR else 0)
        if procedure == DEVICE_READ:
            size, timeout_ms, _, flags, term = (args.u32() for _ in range(5))
            if error != NO_ERROR:
                return u32(error, 0) + opaque(b"")
            error, reason, data = link.read(size, timeout_ms, flags, term)
            return u32(error, reason) + opaque(data)
        if procedure == READSTB:
            return u32(error, link.status_byte() if link else 0)
        if procedure == CLEAR and link:
            link.clear()
        if procedure == LOCK and error == NO_ERROR:
            with Device.lock:
                Device.lock_owner = lid
        if procedure == ENABLE_SRQ and link:
            enable, handle = args.u32(), args.opaque()
            link.srq_handle = bytes(handle) if enable else None
        return u32(error)

    @staticmethod
    def drain(sock):
        try:
            while sock.recv(4096):
                pass
        except OSError:
            pass


class RawSocket(socketserver.StreamRequestHandler):
    def handle(self):
        messages = Messages(self.request.sendall)
        while True:
            data = self.request.recv(4096)
            if not data:
                return
            messages.take(data)


class Portmapper(socketserver.StreamRequestHandler):
    core_port = 0

    def handle(self):
        while True:
            record = read_record(self.rfile)
            if record is None:
                return
            args = Xdr(record)
            xid = args.u32()
            procedure = [args.u32() for _ in range(5)][-1]
            args.u32(), args.opaque(), args.u32(), args.opaque()
            if procedure == 3:
                program, version, protocol = args.u32(), args.u32(), args.u32()
                found = program == CORE_PROGRAM and version == 1 and protocol == 6
                send_record(self.request, reply(xid, u32(self.core_port if found else 0)))
            else:
                send_record(self.request, reply(xid))


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    core = Server(("127.0.0.1", 0), CoreChannel)
    Portmapper.core_port = core.server_address[1]
    servers = [core, Server(("127.0.0.1", 111), Portmapper), Server(("127.0.0.1", 5025), RawSocket)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
