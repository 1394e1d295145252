"""The measurement exchange of one DC-supply interrupt made with pyvisa-py.

Usage: pyvisa_measurement.py RESOURCE COUNT
Prints the mean seconds per exchange, after one untimed, over COUNT exchanges
or as many as fit into one second, whichever are fewer.
"""
import sys
import time

import pyvisa


def main():
    resource, count = sys.argv[1], int(sys.argv[2])
    manager = pyvisa.ResourceManager("@py")
    supply = manager.open_resource(resource, read_termination="\n", write_termination="\n", timeout=3000)

    def exchange():
        supply.write("INST OUT1")
        return supply.query("MEAS:CURR?")

    exchange()
    start = time.perf_counter()
    made = 0
    while made < count and time.perf_counter() - start < 1.0:
        exchange()
        made += 1
    print((time.perf_counter() - start) / made)
    supply.close()


if __name__ == "__main__":
    main()
