#!/usr/bin/env bash
# Installs what is missing, builds, starts the device simulator on a
# pseudo-terminal and the service tool with the simulator as its COM1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${BUILD_DIR:-build}
cmake --preset demo -B "$BUILD"
cmake --build "$BUILD" -j"$(nproc)" --target zk40-service zk40-sim

LINK="$PWD/$BUILD/zk40-sim-port"
"$BUILD/zk40-sim" --link "$LINK" --pacing "$@" &
SIM=$!
trap 'kill $SIM 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$LINK" ] && break; sleep 0.1; done
echo "Simulator on $LINK (COM1)"

export ZK40_COM1="$LINK"
cd "$BUILD"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb"
  xvfb-run -a ./zk40-service
else
  ./zk40-service
fi
