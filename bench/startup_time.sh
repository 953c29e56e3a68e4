#!/usr/bin/env bash
# Start-up of the tool against a bare Qt window, measured in the same run on an
# X server (Xvfb): the time from process start until the main window is
# mapped, and the peak memory (VmHWM) once it is. Runs alternate between the
# two programs; the medians and their ratios are printed.
# Usage: bench/startup_time.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-10}
command -v xwininfo >/dev/null || { echo "needs xwininfo (Debian package x11-utils)"; exit 2; }
command -v Xvfb >/dev/null || { echo "needs Xvfb (Debian package xvfb)"; exit 2; }
[ -x "$BUILD/bench/zk40-bare-window" ] || { echo "needs $BUILD/bench/zk40-bare-window (build with -DZK40_BUILD_BENCH=ON)"; exit 2; }

WORK=$(mktemp -d)
# A display of our own, whatever else runs on the machine.
Xvfb -displayfd 3 -screen 0 1366x768x24 3>"$WORK/display" >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$WORK/display")
# Own settings folder and instance name, so a running tool is not disturbed.
export XDG_CONFIG_HOME=$WORK HOME=$WORK
unset APPDATA

# One start: prints "<ms to mapped> <peak KiB>".
measure() {
  local title=$1; shift
  local start end pid hwm
  start=$(date +%s%N)
  # A fresh instance name each run: a killed run leaves nothing to answer.
  ZK40_INSTANCE_NAME=zk40-startup-bench-$RANDOM$RANDOM "$@" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q "\"$title"; do
    kill -0 $pid 2>/dev/null || { echo "$* ended before its window was mapped" >&2; return 1; }
    sleep 0.002
  done
  end=$(date +%s%N)
  sleep 0.3   # what the first paint allocates belongs to the start-up
  hwm=$(awk '/^VmHWM/ {print $2}' /proc/$pid/status)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $hwm"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

cd "$BUILD"
: > "$WORK/tool" ; : > "$WORK/bare"
for _ in $(seq "$RUNS"); do
  measure "ZK40 Bare Window" ./bench/zk40-bare-window >> "$WORK/bare" || true
  measure "ZK40 Service" ./zk40-service >> "$WORK/tool" || true
done
tt=$(cut -d' ' -f1 "$WORK/tool" | median); tm=$(cut -d' ' -f2 "$WORK/tool" | median)
bt=$(cut -d' ' -f1 "$WORK/bare" | median); bm=$(cut -d' ' -f2 "$WORK/bare" | median)
awk -v tt="$tt" -v tm="$tm" -v bt="$bt" -v bm="$bm" -v n="$RUNS" 'BEGIN {
  printf "start-up to main window mapped (median of %d): tool %d ms, bare Qt window %d ms, ratio %.2f\n", n, tt, bt, tt / bt
  printf "peak memory (VmHWM, median):      tool %.1f MiB, bare Qt window %.1f MiB, ratio %.2f\n", tm / 1024, bm / 1024, tm / bm
}'
