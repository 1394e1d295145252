#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make valgrind
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 python3-pyvisa python3-pyvisa-py python3-pytest iproute2 lxi-tools
  g++-mingw-w64-x86-64-posix wine wine64
  clang-14 libclang-rt-14-dev
  dpkg-dev lintian unzip help2man
  pkg-config libusb-1.0-0-dev python3-usb qemu-system-x86 busybox-static cpio
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
