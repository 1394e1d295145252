#!/usr/bin/env bash
# Sets up the simulated supply as a USB device on this machine (Linux, as
# root): a configfs gadget with the pid.codes test IDs 0x1209:0x0001 and the
# simulator's serial number, whose one function is FunctionFS, which
# `dcsupply-sim --usb-ffs FOLDER` serves.
#
#   scripts/usb-gadget.sh up FOLDER [SERIAL]   create the gadget, mount FunctionFS at FOLDER
#   (start dcsupply-sim --usb-ffs FOLDER and wait for its "USB function ready" line)
#   scripts/usb-gadget.sh bind [UDC]           attach it to a device controller (default: the first,
#                                              e.g. dummy_udc.0 of the dummy_hcd module)
#   scripts/usb-gadget.sh unbind               detach it: the host sees the device unplugged
#   scripts/usb-gadget.sh down FOLDER          stop serving: unbind, unmount, remove the gadget
#
# Needs the libcomposite and usb_f_fs modules; configfs mounted at /sys/kernel/config.
set -euo pipefail
gadget=/sys/kernel/config/usb_gadget/pae-dcsupply
vendor=0x1209
product=0x0001

case "${1:-}" in
up)
    folder=${2:?folder}
    serial=${3:-SIM0001}
    mkdir -p "$gadget" "$folder"
    cd "$gadget"
    echo $vendor >idVendor
    echo $product >idProduct
    echo 0x0200 >bcdUSB
    echo 0x0100 >bcdDevice
    mkdir -p strings/0x409 configs/c.1/strings/0x409 functions/ffs.usbtmc
    echo "Pae Simulation" >strings/0x409/manufacturer
    echo "DC Supply Simulator" >strings/0x409/product
    echo "$serial" >strings/0x409/serialnumber
    echo "USBTMC" >configs/c.1/strings/0x409/configuration
    echo 100 >configs/c.1/MaxPower
    [ -e configs/c.1/ffs.usbtmc ] || ln -s functions/ffs.usbtmc configs/c.1/
    mountpoint -q "$folder" || mount -t functionfs usbtmc "$folder"
    ;;
bind)
    udc=${2:-$(ls /sys/class/udc | head -n 1)}
    [ -n "$udc" ] || { echo "usb-gadget: no USB device controller" >&2; exit 1; }
    echo "$udc" >"$gadget/UDC"
    ;;
unbind)
    echo "" >"$gadget/UDC"
    ;;
down)
    folder=${2:?folder}
    [ -z "$(cat "$gadget/UDC" 2>/dev/null)" ] || echo "" >"$gadget/UDC"
    ! mountpoint -q "$folder" || umount "$folder"
    if [ -d "$gadget" ]; then
        rm -f "$gadget/configs/c.1/ffs.usbtmc"
        rmdir "$gadget/configs/c.1/strings/0x409" "$gadget/configs/c.1" "$gadget/functions/ffs.usbtmc" \
            "$gadget/strings/0x409" "$gadget"
    fi
    ;;
*)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
