#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build under
# Wine, the packages, and the reliability checks. Stops at the first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# pyvisa, pyvisa-py and lxi-tools against the simulated supply and build/libvisa.so.
scripts/test-clients.sh
# The simulated supply as a USB device in a qemu machine, with the kernel's
# usbtmc driver, pyvisa-py, pyvisa over build/libvisa.so and pae-host as clients.
scripts/test-usb.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPAE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The Windows build: Pae.dll, visa64.dll and pae-host.exe under Wine.
scripts/test-windows.sh

# The packages, made from the two builds above into dist/ and tried as a user
# meets them.
scripts/test-packages.sh

# Fuzzing, ThreadSanitizer, a fault soak against the simulated supply, and
# load/unload cycles.
scripts/test-reliability.sh
