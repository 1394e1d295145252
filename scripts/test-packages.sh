#!/usr/bin/env bash
# Makes the packages (scripts/package.sh) and checks them as a user meets them:
# the zip's list of files and pae-host.exe info run from the unpacked zip under
# Wine; the .deb's fields, its pae-host sweep run from a temporary root it is
# unpacked into, against its own simulated supply, with no library path set;
# the .tar.gz's files and its pae-host info; the documents each package carries
# and the paths its README names among them; the C and C++ library versions the
# README states against those the binaries need; the manual pages; lintian on
# the .deb; and every packaged program's --version.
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

# The documents every package carries in its documentation folder, as in the
# sources, listed relative to that folder.
documents() {
    printf '%s\n' README.md examples/README.md examples/amplifier-waves.csv visalib/README.md visaio/README.md \
        dcsupply-sim/README.md
    (cd docs && printf 'docs/%s\n' *)
}

# Every document path the installed Markdown files name (a/b.md, a/b.csv, or
# one through .../doc/pae/) is there in the documentation folder.
check_named_documents() { # documentation folder
    local folder=$1 named path
    named=$(grep -oh '[A-Za-z0-9_][A-Za-z0-9_.-]*/[A-Za-z0-9_./-]*\.\(md\|csv\)\b' "$folder"/*.md "$folder"/*/*.md |
        sed 's|.*doc/pae/||' | sort -u)
    [ -n "$named" ] || fail "$folder: its documents name no other document" || return 1
    while read -r path; do
        [ -f "$folder/$path" ] || fail "$folder: the documents name $path, which is not there" || return 1
    done <<<"$named"
    echo "The documents name $(wc -l <<<"$named") others, all there"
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
    diff <( (printf '%s\n' LICENSE.txt Pae.dll Pae.h README.txt pae-host.exe visa64.dll
        documents | grep -vx README.md) | sed "s|^|$top/|" | LC_ALL=C sort) \
        <(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort) ||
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
    grep '^Peak PAE' <<<"$out" || return 1
    # The example the README sends a user to, where the package puts it.
    run env -u LD_LIBRARY_PATH "$root/usr/bin/pae-host" calc --in "$root/usr/share/doc/pae/examples/amplifier-waves.csv" \
        --out "$work/calc.csv" || return 1
    [ "$(grep -vc '^#' "$work/calc.csv")" = 51 ] || fail "calc of the packaged example lacks rows" || return 1
    # The libraries are in a private folder: no maintainer script runs ldconfig.
    ! dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'post(inst|rm)|triggers' ||
        fail "$deb: has maintainer scripts or triggers" || return 1
    check_manual_pages "$root/usr"
}

# Each program's manual page is made from its --help, and pae-host's from each
# command's too: it names every option they list.
check_manual_pages() { # installation prefix
    local prefix=$1 program page command commands options option
    for program in pae-host dcsupply-sim; do
        page=$prefix/share/man/man1/$program.1.gz
        [ -f "$page" ] || fail "no manual page $page" || return 1
        page=$(MANWIDTH=200 man -l "$page" 2>&1) || fail "$program.1.gz does not read" || return 1
        program=$prefix/bin/$program
        commands=$("$program" --help | sed -n '/^commands:/,/^$/s/^  *\([a-z][a-z-]*\) .*/\1/p')
        options=$( ("$program" --help && for command in $commands; do "$program" "$command" --help; done) |
            grep -o -- '--[a-z][a-z0-9-]*' | sort -u) || return 1
        for option in $options; do
            grep -qF -- "$option" <<<"$page" || fail "${page%%$'\n'*}: lacks $option" || return 1
        done
        echo "$(basename "$program").1.gz: $(wc -w <<<"$commands") commands, $(wc -w <<<"$options") options"
    done
}

check_tarball() {
    local top
    top=$(basename "$tarball" .tar.gz)
    diff <( (printf '%s\n' bin/dcsupply-sim bin/pae-host include/Pae.h lib/pae/Pae.so lib/pae/libvisa.so \
        lib/udev/rules.d/60-pae-usbtmc.rules \
        share/doc/pae/changelog.gz share/doc/pae/copyright share/man/man1/dcsupply-sim.1.gz \
        share/man/man1/pae-host.1.gz
        documents | sed 's|^|share/doc/pae/|') | LC_ALL=C sort) \
        <(tar -tzf "$tarball" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort) ||
        fail "$tarball: unexpected files (- expected, + found)" || return 1
    mkdir "$work/tar" && tar -xzf "$tarball" -C "$work/tar" || return 1
    local root=$work/tar/$top
    run env -u LD_LIBRARY_PATH "$root/bin/pae-host" info || return 1
    expect_output "Plug-in version:        $version" "the .tar.gz's pae-host info does not report $version" || return 1
    check_named_documents "$root/share/doc/pae" || return 1
    check_library_versions "$root"
}

# The README states the newest C and C++ library versions the binaries need
# (the highest GLIBC_ and GLIBCXX_ symbol versions), so the figure cannot drift.
check_library_versions() { # unpacked .tar.gz
    local root=$1 readme=$1/share/doc/pae/README.md needs glibc glibcxx
    needs=$(objdump -T "$root"/bin/* "$root"/lib/pae/*) || return 1
    glibc=$(grep -o 'GLIBC_2\.[0-9.]*' <<<"$needs" | sort -uV | tail -1)
    glibcxx=$(grep -o 'GLIBCXX_3\.[0-9.]*' <<<"$needs" | sort -uV | tail -1)
    echo "The binaries need $glibc and $glibcxx"
    grep -qF "glibc ${glibc#GLIBC_}" "$readme" || fail "README.md does not state glibc ${glibc#GLIBC_}" || return 1
    grep -qF "($glibcxx)" "$readme" || fail "README.md does not state the C++ library version $glibcxx" || return 1
}

check_lintian() {
    # Lintian warns when run as root; only its findings matter here.
    lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> >(grep -v 'root privileges' >&2)
}

step "make the packages" make_packages
step "zip: files, pae-host.exe info under Wine" check_zip
step "deb: fields, sweep and calc from an unpacked root, manual pages" check_deb
step "tar.gz: files, pae-host info, documents, library versions" check_tarball
step "lintian on the .deb" check_lintian
report
