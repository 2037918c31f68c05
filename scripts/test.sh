#!/usr/bin/env bash
# Installs what the build and tests need, builds everything and runs every test.
#   scripts/test.sh            full run (what CI runs)
#   KORVA_JOBS=N               parallel build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Every Debian package the build, the tests and the benchmarks use, in one place.
packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev zlib1g-dev libminizip-dev libpng-dev
          iproute2 util-linux clang libclang-rt-14-dev aravis-tools aravis-tools-cli
          libopencv-core-dev libopencv-imgproc-dev)

source scripts/packages.sh
ensure_packages "${packages[@]}"

jobs=${KORVA_JOBS:-$(nproc)}

# 1. The test build: everything with AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKORVA_SANITIZE=ON
cmake --build build/test -j "$jobs"

# 2. The fuzz build: clang with libFuzzer, so CI shows the fuzz targets build.
cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORVA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "$jobs" --target fuzzers

# 3. The optimised build: Release, with the benchmarks (built, not run here)
#    and the tests.  Its tests without the `net` label run below as well: the
#    sanitizer build lays memory out differently (it never reuses an address
#    soon, for one), which hides some faults an optimised build shows.
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKORVA_BENCH=ON -DKORVA_TESTS=ON
cmake --build build/bench -j "$jobs"

# 4. Every test in the sanitizer build, then the tests without the `net`
#    label in the optimised build (the network tests exercise the same code
#    and need the namespaces; once is enough).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$root/build/test"
ctest --output-on-failure -j "$jobs"
cd "$root/build/bench"
ctest --output-on-failure -j "$jobs" -LE net
