#!/usr/bin/env bash
# Makes the packages (scripts/package.sh) and checks them as a user meets them:
# the zip's list of files and pae-host.exe info run from the unpacked zip under
# Wine; the .deb's fields, its pae-host sweep run from a temporary root it is
# unpacked into, against its own simulated supply, with no library path set;
# the .tar.gz's files and its pae-host info; lintian on the .deb; and every
# packaged program's --version.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
usage="usage: scripts/test-packages.sh   (no options; makes the packages into dist/ and checks them)"
case "$*" in
"") ;;
--help | -h) echo "$usage"; exit 0 ;;
*) echo "$usage" >&2; exit 2 ;;
esac
source scripts/steps.sh

report() {
    echo
    echo "Packages summary:"
    printf '  %s\n' "${summary[@]}"
    echo "  total $((SECONDS - started)) s"
}

work=$(mktemp -d)
# The Windows tests' private Wine installation when they have made one, else
# one of our own for this run.
export WINEPREFIX=$repo/build-windows/wine-prefix
[ -d "$WINEPREFIX" ] || WINEPREFIX=$work/wine-prefix
source scripts/wine.sh
finish() {
    stop_wine
    rm -rf "$work"
}
trap finish EXIT

# A step runs as an if's condition, where bash ignores errexit: each check
# below returns at its first failure itself (`|| return 1`).
fail() {
    echo "$*" >&2
    return 1
}

# Runs a command, keeping what it writes in $out; shows that when it fails.
run() {
    out=$("$@" 2>&1) || {
        echo "$out" >&2
        fail "failed: $*"
    }
}

# The last run's output holds the text, else it is shown and the check fails.
expect_output() { # text, what it means when missing
    grep -qF -- "$1" <<<"$out" || {
        echo "$out" >&2
        fail "$2"
    }
}

make_packages() {
    scripts/package.sh >"$work/package.log" 2>&1 || {
        cat "$work/package.log" >&2
        return 1
    }
    version=$(sed -n 's/^project(Pae VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    [ -n "$version" ] || fail "no project version in CMakeLists.txt" || return 1
    zip=dist/Pae-$version-win64.zip
    deb=$(ls dist/pae_"$version"_*.deb) || return 1
    tarball=$(ls dist/Pae-"$version"-linux-*.tar.gz) || return 1
    ls -l dist
}

# Every program's --version names the project's version.
check_version() { # label, then the command
    local label=$1 answer
    shift
    answer=$("$@" --version 2>/dev/null) || fail "$label --version failed" || return 1
    grep -qF "$version" <<<"$answer" || fail "$label --version says \"$answer\", not $version" || return 1
    echo "$label --version: $answer"
}

check_zip() {
    local top=Pae-$version-win64
    diff <(printf '%s\n' "$top/LICENSE.txt" "$top/Pae.dll" "$top/Pae.h" "$top/README.txt" "$top/pae-host.exe" \
        "$top/visa64.dll") <(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort) ||
        fail "$zip: unexpected files (- expected, + found)" || return 1
    unzip -q "$zip" -d "$work/zip" || return 1
    # Windows line ends only, and the section that was asked for.
    local readme=$work/zip/$top/README.txt
    [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "README.txt has lines without CR" || return 1
    grep -q "installing into the analyzer" "$readme" || fail "README.txt lacks its title" || return 1
    wine_started=true
    if [ ! -d "$WINEPREFIX" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot -i >"$work/wineboot.log" 2>&1 || return 1
    fi
    run wine "$work/zip/$top/pae-host.exe" info || return 1
    expect_output "Plug-in version:        $version" "pae-host.exe info does not report $version" || return 1
    expect_output "\\$top\\Pae.dll" "pae-host.exe info did not load the Pae.dll beside it" || return 1
    check_version pae-host.exe wine "$work/zip/$top/pae-host.exe"
}

check_deb() {
    local root=$work/deb depends
    [ "$(dpkg-deb -f "$deb" Package)" = pae ] || fail "$deb: package name is not pae" || return 1
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version is not $version" || return 1
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" ||
        fail "$deb: run-time libraries not stated" || return 1
    ! grep -qi 'visa' <<<"$depends" || fail "$deb: depends on another VISA" || return 1
    grep -q 'libusb-1.0-0' <<<"$depends" || fail "$deb: libusb-1.0-0 not stated" || return 1
    dpkg-deb -x "$deb" "$root" || return 1
    [ -f "$root/usr/lib/udev/rules.d/60-pae-usbtmc.rules" ] || fail "$deb: no udev rule for USB instruments" || return 1
    check_version pae-host "$root/usr/bin/pae-host" || return 1
    check_version dcsupply-sim "$root/usr/bin/dcsupply-sim" || return 1
    run env -u LD_LIBRARY_PATH "$root/usr/bin/pae-host" sweep --points 21 \
        --out "$work/sweep.csv" --svg "$work/sweep.svg" || return 1
    expect_output "(simulated), VISA library $root/usr/lib/pae/libvisa.so" \
        "the sweep did not use the packaged simulator and VISA library" || return 1
    expect_output "Failed points:            0" "the packaged sweep had failed points" || return 1
    [ "$(grep -vc '^#' "$work/sweep.csv")" = 22 ] || fail "the sweep's file lacks rows" || return 1
    grep '^Peak PAE' <<<"$out"
}

check_tarball() {
    local top
    top=$(basename "$tarball" .tar.gz)
    diff <(printf '%s\n' bin/dcsupply-sim bin/pae-host include/Pae.h lib/pae/Pae.so lib/pae/libvisa.so \
               lib/udev/rules.d/60-pae-usbtmc.rules share/doc/pae/README.md share/doc/pae/changelog.gz share/doc/pae/copyright) \
        <(tar -tzf "$tarball" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort) ||
        fail "$tarball: unexpected files (- expected, + found)" || return 1
    mkdir "$work/tar" && tar -xzf "$tarball" -C "$work/tar" || return 1
    run env -u LD_LIBRARY_PATH "$work/tar/$top/bin/pae-host" info || return 1
    expect_output "Plug-in version:        $version" "the .tar.gz's pae-host info does not report $version"
}

check_lintian() {
    # Lintian warns when run as root; only its findings matter here.
    lintian --fail-on error --tag-display-limit 0 "$deb" 2> >(grep -v 'root privileges' >&2)
}

step "make the packages" make_packages
step "zip: files, pae-host.exe info under Wine" check_zip
step "deb: fields, sweep from an unpacked root" check_deb
step "tar.gz: files, pae-host info" check_tarball
step "lintian on the .deb" check_lintian
report
