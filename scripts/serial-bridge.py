#!/usr/bin/env python3
"""Serves a TCP instrument on a pseudo-terminal, so serial-port clients can reach it.

    serial-bridge.py --link PATH --port PORT [--host 127.0.0.1]

Creates a pseudo-terminal, points the symbolic link PATH at its device (a link
already there is replaced), connects to HOST:PORT and prints "ready DEVICE".
Bytes then pass both ways until the TCP peer closes or the bridge is stopped;
the link is removed at the end. The bridge keeps the terminal's device open
itself, so a client may open and close the port as often as it likes.
"""
import argparse
import os
import pty
import selectors
import signal
import socket
import sys
import tty


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--link", required=True, help="symbolic link to create to the terminal device")
    parser.add_argument("--port", required=True, type=int, help="TCP port of the instrument")
    parser.add_argument("--host", default="127.0.0.1", help="its address (default 127.0.0.1)")
    args = parser.parse_args()

    master, slave = pty.openpty()
    device = os.ttyname(slave)
    tty.setraw(slave)
    try:
        connection = socket.create_connection((args.host, args.port), timeout=10)
    except OSError as error:
        sys.exit(f"serial-bridge: cannot connect to {args.host} port {args.port}: {error.strerror or error}")
    connection.settimeout(None)
    try:
        if os.path.lexists(args.link):
            os.unlink(args.link)
        os.symlink(device, args.link)
    except OSError as error:
        sys.exit(f"serial-bridge: cannot link {args.link} to {device}: {error.strerror}")
    for stop in (signal.SIGTERM, signal.SIGINT):
        signal.signal(stop, lambda *_: sys.exit(0))
    try:
        print("ready", device, flush=True)
        relay(master, connection)
    finally:
        os.unlink(args.link)


def relay(master, connection):
    selector = selectors.DefaultSelector()
    selector.register(master, selectors.EVENT_READ)
    selector.register(connection, selectors.EVENT_READ)
    while True:
        for key, _ in selector.select():
            if key.fileobj is connection:
                data = connection.recv(65536)
                if not data:
                    return
                while data:
                    data = data[os.write(master, data):]
            else:
                connection.sendall(os.read(master, 65536))


if __name__ == "__main__":
    main()
