#!/usr/bin/env bash
# Makes the packages into dist/: Pae-<version>-win64.zip from the Windows cross
# build, Pae-<version>-linux-<machine>.tar.gz and pae_<version>_<arch>.deb from
# the Linux build. The test command's builds, build/ and build-windows/, are
# reused when they are configured; otherwise Release builds without the tests
# are made in build-package/ and build-package-windows/, so that the test
# command's folders never lose their tests.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
usage="usage: scripts/package.sh   (no options; builds what is missing and writes the packages into dist/)"
case "$*" in
"") ;;
--help | -h) echo "$usage"; exit 0 ;;
*) echo "$usage" >&2; exit 2 ;;
esac
scripts/install-deps.sh >&2
jobs=$(nproc)

# Prints the build folder to use: the test command's when configured, else
# our own, configured here when needed.
configure() { # test command's folder, own folder, then extra cmake arguments
    local reused=$1 own=$2
    shift 2
    if [ -f "$reused/CMakeCache.txt" ]; then
        echo "$reused"
        return
    fi
    if [ ! -f "$own/CMakeCache.txt" ]; then
        cmake -S . -B "$own" -DCMAKE_BUILD_TYPE=Release -DPAE_BUILD_TESTS=OFF "$@" >&2
    fi
    echo "$own"
}

# Builds what the folder's build builds (cpack installs only from a complete
# build) and moves the packages cpack writes into dist/.
package() { # build folder
    local dir=$1 out=$repo/$1/packages
    cmake --build "$dir" -j "$jobs"
    rm -rf "$out"
    cpack --config "$dir/CPackConfig.cmake" -B "$out" >"$dir/cpack.log" 2>&1 || {
        cat "$dir/cpack.log" >&2
        return 1
    }
    find "$out" -maxdepth 1 -type f \( -name '*.zip' -o -name '*.tar.gz' -o -name '*.deb' \) \
        -exec mv {} dist/ \;
}

linux=$(configure build build-package)
windows=$(configure build-windows build-package-windows -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake")
# Earlier packages go, whatever their version; other files in dist/ stay.
mkdir -p dist
rm -f dist/Pae-*-win64.zip dist/Pae-*-linux-*.tar.gz dist/pae_*.deb
package "$linux"
package "$windows"
ls -l dist
