#!/usr/bin/env bash
# Times the tool from process start until its main window is mapped on an X
# server (Xvfb), over several runs. Usage: bench/startup_time.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-10}
command -v xwininfo >/dev/null || { echo "needs xwininfo (Debian package x11-utils)"; exit 2; }
command -v Xvfb >/dev/null || { echo "needs Xvfb (Debian package xvfb)"; exit 2; }

DISPLAY_NUM=:87
Xvfb $DISPLAY_NUM -screen 0 1024x800x24 >/dev/null 2>&1 &
XVFB=$!
WORK=$(mktemp -d)
trap 'kill $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT
sleep 0.5
export DISPLAY=$DISPLAY_NUM
# Own settings folder and instance name, so a running tool is not disturbed.
export XDG_CONFIG_HOME=$WORK HOME=$WORK ZK40_INSTANCE_NAME=zk40-startup-bench
unset APPDATA

cd "$BUILD"
times=()
for _ in $(seq "$RUNS"); do
  start=$(date +%s%N)
  ./zk40-service >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '"ZK40 Service'; do
    sleep 0.002
  done
  end=$(date +%s%N)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  times+=($(( (end - start) / 1000000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "start-up to main window mapped: median %d ms, min %d ms, max %d ms over %d runs\n", a[int((NR+1)/2)], a[1], a[NR], NR}'
