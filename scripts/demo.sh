#!/usr/bin/env bash
# The demo: a GigE Vision colour camera emulated in a throw-away network
# namespace, found and streamed by the korva command-line host.
#
#   scripts/demo.sh        installs what it needs (apt-get, only what is missing),
#                          builds the plug-ins, camsim and korva in build/demo,
#                          lists the camera, grabs 100 images into demo-out/ as
#                          RGB PNGs over a link that loses 1% of the stream
#                          packets, prints the statistics and tears everything down.
#   KORVA_JOBS=N           parallel build jobs (default: number of cores)
#   KORVA_DEMO_BUILD=DIR   build directory (default: build/demo)
#
# Nothing is sent on the machine's own network: camsim and korva run inside
# namespaces made by scripts/netns-run (which needs root; sudo is used when
# the script does not run as root), removed again at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# What building and running the demo needs: the compiler and CMake, the
# libraries the plug-ins and korva link, and the namespace tools.
packages=(cmake g++ make pkg-config zlib1g-dev libminizip-dev libpng-dev iproute2 util-linux procps)
source scripts/packages.sh
ensure_packages "${packages[@]}"

jobs=${KORVA_JOBS:-$(nproc)}
build=${KORVA_DEMO_BUILD:-$root/build/demo}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVA_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target ethcam pixmill camsim korva_tool

camsim=$build/tools/camsim/camsim
korva=$build/tools/korva/korva
out=$root/demo-out
rm -rf "$out"
mkdir -p "$out"

# One network (a bridge in the host namespace, 169.254.1.1/24) and one camera
# namespace with camsim: BayerRG8 colour test scene at 30 images/s, 1% of the
# stream packets dropped on first send (seeded), resent on request.
# korva runs in the host namespace; the harness stops camsim and removes the
# namespaces when it ends.
"${sudo_cmd[@]}" "$root/scripts/netns-run" --quiet \
  --net a=169.254.1.1/24 \
  --cam cam1:a=169.254.1.10/24 \
  --exec cam1 "$camsim -i eth0 -s DEMO0001 --pixel-format BayerRG8 --packet-loss 10 --fps 30 --max-seconds 300 --control \$NETNS_RUN_DIR/cam1.sock" \
  --wait-udp cam1:3956 \
  -- bash -c '
    set -e
    echo "== korva list"
    "$1" list
    echo
    echo "== korva grab 0 --count 100 --format rgb8 --out $2"
    "$1" grab 0 --count 100 --format rgb8 --out "$2"
    echo
    echo "== camsim stream statistics"
    "$3" --ctl "$NETNS_RUN_DIR/cam1.sock" stats | grep -E "^(blocks|packets|dropped|resend_requests|resent_packets)="
  ' demo "$korva" "$out" "$camsim"

count=$(ls "$out"/*.png 2>/dev/null | wc -l)
echo
echo "demo done: $count PNG files in demo-out/ (camsim's moving colour bars, demosaiced by pixmill)"
[ "$count" -eq 100 ]
