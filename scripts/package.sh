#!/usr/bin/env bash
# Makes the packages into dist/: Pae-<version>-win64.zip from the Windows cross
# build, Pae-<version>-linux-<machine>.tar.gz and pae_<version>_<arch>.deb from
# the Linux build. A build folder that is already configured (build/,
# build-windows/, as the test command leaves them) is reused as it is; a
# missing one is configured as a Release build without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc)

configure() { # build folder, then extra cmake arguments
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DPAE_BUILD_TESTS=OFF "$@" >/dev/null
    fi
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

configure build
configure build-windows -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake"
rm -rf dist
mkdir dist
package build
package build-windows
ls -l dist
