#!/usr/bin/env bash
# The USB bench, after the normal build (build/): the simulated supply becomes a
# USB device in a small qemu machine (Debian's kernel, dummy_hcd, FunctionFS),
# and the kernel's usbtmc driver, pyvisa-py, pyvisa over build/libvisa.so and
# pae-host talk to it (scripts/usb/vm-checks.sh). About two minutes; a machine
# that does not boot fails within USB_VM_BOOT_SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/usb-vm.sh build scripts/usb/vm-checks.sh build
