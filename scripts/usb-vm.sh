#!/usr/bin/env bash
# Runs a command in a small qemu virtual machine with a real Linux USB stack:
# Debian's own kernel package (fetched with apt-get download and unpacked, never
# installed) with dummy_hcd, libcomposite, usb_f_fs and usbtmc loaded. The
# machine sees this machine's root read-only over 9p and BUILD_DIR read-write
# over a 9p share of its own, and runs the command chrooted into that root, in
# the project folder, as root.
#
#   scripts/usb-vm.sh BUILD_DIR COMMAND [ARGUMENT...]
#
# Exits with the command's status; 124 when the machine does not boot within
# USB_VM_BOOT_SECONDS (default 90) or the whole run exceeds USB_VM_SECONDS
# (default 240). The kernel and the initramfs are kept in BUILD_DIR/usb-vm/.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR COMMAND [ARGUMENT...]" >&2; exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
boot_seconds=${USB_VM_BOOT_SECONDS:-90}
run_seconds=${USB_VM_SECONDS:-240}
cache=$build/usb-vm
mkdir -p "$cache"

# The kernel that Debian's linux-image-amd64 names now.
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'; }
package=$(kernel_package)
[ -n "$package" ] || { apt-get update -qq && package=$(kernel_package); }
[ -n "$package" ] || { echo "usb-vm: no linux-image package known to apt" >&2; exit 1; }
version=${package#linux-image-}
kernel_root=$cache/$package
if [ ! -f "$kernel_root/boot/vmlinuz-$version" ]; then
    rm -rf "$kernel_root" "$cache"/*.deb
    (cd "$cache" && apt-get download -qq "$package" 2>/dev/null)
    dpkg -x "$cache/${package}"_*.deb "$kernel_root"
    rm -f "$cache"/*.deb
fi
modules=$kernel_root/lib/modules/$version

# The modules to load, each after the modules it depends on (read from its .modinfo).
find_module() { find "$modules" -name "$1.ko" -o -name "${1//_/-}.ko" | head -n 1; }
ordered=()
add_module() {
    local file name dep
    file=$(find_module "$1")
    [ -n "$file" ] || return 0 # built in
    for name in "${ordered[@]}"; do [ "$name" = "$file" ] && return 0; done
    for dep in $(grep -a -o 'depends=[a-z0-9_,-]*' "$file" | head -n 1 | cut -d= -f2 | tr , ' '); do
        add_module "$dep"
    done
    ordered+=("$file")
}
for m in virtio_pci 9pnet_virtio 9p configfs dummy_hcd libcomposite usb_f_fs usbtmc; do add_module "$m"; done

initrd=$cache/initrd-$version.cpio.gz
if [ ! -f "$initrd" ] || [ "$0" -nt "$initrd" ]; then
    staging=$(mktemp -d)
    trap 'rm -rf "$staging"' EXIT
    mkdir -p "$staging"/{bin,modules,proc,sys,dev,host}
    cp /bin/busybox "$staging/bin/busybox"
    for tool in sh mount insmod mkdir chroot poweroff ip echo cat sleep; do ln -s busybox "$staging/bin/$tool"; done
    : >"$staging/modules/order"
    for file in "${ordered[@]}"; do
        cp "$file" "$staging/modules/"
        basename "$file" >>"$staging/modules/order"
    done
    cat >"$staging/init" <<'INIT'
#!/bin/sh
# usbvm_build comes from the kernel's command line.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules/order); do insmod "/modules/$m" || echo "usb-vm: insmod $m failed"; done
echo "usb-vm: modules loaded"
mount -t 9p -o trans=virtio,version=9p2000.L,ro hostroot /host
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 build "/host$usbvm_build"
mount -t devtmpfs devtmpfs /host/dev
ln -s /proc/self/fd /host/dev/fd
mount -t proc proc /host/proc
mount -t sysfs sysfs /host/sys
mount -t configfs configfs /host/sys/kernel/config
mount -t tmpfs tmpfs /host/tmp
mount -t tmpfs tmpfs /host/run
ip link set lo up
chroot /host /bin/sh "$usbvm_build/usb-vm/command.sh"
echo "usb-vm: exit status $?"
poweroff -f
INIT
    chmod +x "$staging/init"
    (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd"
    rm -rf "$staging"
    trap - EXIT
fi

# The command, as the machine runs it.
{
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8'
    printf 'cd %q && exec' "$project"
    printf ' %q' "$@"
    echo
} >"$cache/command.sh"

log=$cache/console.log
: >"$log"
qemu-system-x86_64 -accel tcg -cpu max -smp 1 -m 512 -nodefaults -no-reboot -display none \
    -kernel "$kernel_root/boot/vmlinuz-$version" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 usbvm_build=$build" \
    -serial "file:$log" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$build,mount_tag=build,security_model=none" &
qemu=$!
tail -n +1 -f --pid=$qemu "$log" &
booted=
while kill -0 $qemu 2>/dev/null; do
    if [ -z "$booted" ] && grep -q "usb-vm: modules loaded" "$log"; then
        booted=$SECONDS
        echo "usb-vm: booted in $SECONDS s" >&2
    fi
    if { [ -z "$booted" ] && [ $SECONDS -ge "$boot_seconds" ]; } || [ $SECONDS -ge "$run_seconds" ]; then
        if [ -n "$booted" ]; then reason="no end after $run_seconds s"; else reason="no boot within $boot_seconds s"; fi
        echo "usb-vm: $reason; stopping the machine" >&2
        kill $qemu
        wait $qemu || true
        exit 124
    fi
    sleep 1
done
wait $qemu || true
status=$(sed -n 's/.*usb-vm: exit status \([0-9]*\).*/\1/p' "$log" | tail -n 1)
exit "${status:-1}"
