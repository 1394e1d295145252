#!/usr/bin/env python3
"""Measures the simulated supply out of file descriptors.

Starts dcsupply-sim under a low RLIMIT_NOFILE, connects more clients than it can hold, each
asking "*IDN?", and reports how many were answered, refused (closed at once) or left silent,
the CPU the simulator takes in that state over a few seconds, and whether it serves a new
client once the answered ones have gone.

    dcsupply-sim/tests/descriptor_exhaustion.py build/dcsupply-sim [--limit 32] [--clients 40] [--seconds 5]

Exit status 0 when every client got an answer or a refusal and the simulator recovered.
"""

import argparse
import os
import resource
import select
import socket
import subprocess
import sys
import time

PREFIX = "dcsupply-sim listening on 127.0.0.1 port "


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def outcome(client, deadline):
    """'answered', 'refused' or 'silent' for one client that has sent its query."""
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([client], [], [], left)[0]:
            return "silent"
        try:
            chunk = client.recv(4096)
        except ConnectionError:
            return "refused"
        if not chunk:
            return "refused"
        data += chunk
    return "answered"


def ask(port):
    client = socket.create_connection(("127.0.0.1", port), timeout=5)
    client.sendall(b"*IDN?\n")
    return client


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("simulator")
    parser.add_argument("--limit", type=int, default=32, help="RLIMIT_NOFILE of the simulator (default 32)")
    parser.add_argument("--clients", type=int, default=40, help="clients at once (default 40)")
    parser.add_argument("--seconds", type=float, default=5, help="length of the CPU measurement (default 5)")
    args = parser.parse_args()

    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (args.limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    simulator = subprocess.Popen([args.simulator, "--port", "0"], stdout=subprocess.PIPE, text=True, preexec_fn=limit)
    try:
        line = simulator.stdout.readline()
        if not line.startswith(PREFIX):
            sys.exit(f"unexpected first line: {line!r}")
        port = int(line[len(PREFIX):])
        clients = [ask(port) for _ in range(args.clients)]
        deadline = time.monotonic() + 2
        outcomes = [outcome(client, deadline) for client in clients]
        counts = {kind: outcomes.count(kind) for kind in ("answered", "refused", "silent")}

        start_cpu, start = cpu_seconds(simulator.pid), time.monotonic()
        time.sleep(args.seconds)
        cpu = (cpu_seconds(simulator.pid) - start_cpu) / (time.monotonic() - start)

        for client in clients:
            client.close()
        time.sleep(0.2)
        recovered = outcome(ask(port), time.monotonic() + 5) == "answered"

        print(f"limit {args.limit} descriptors, {args.clients} clients: {counts['answered']} answered, "
              f"{counts['refused']} refused, {counts['silent']} silent")
        print(f"CPU while out of descriptors: {100 * cpu:.1f} % of a core over {args.seconds:g} s")
        print(f"a new client after the others closed: {'answered' if recovered else 'NOT answered'}")
        sys.exit(0 if recovered and counts["silent"] == 0 else 1)
    finally:
        simulator.terminate()
        simulator.wait()


if __name__ == "__main__":
    main()
