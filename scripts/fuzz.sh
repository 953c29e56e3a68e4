#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
command -v clang++ >/dev/null || { echo "Installing clang"; apt-get install -y clang; }

SECONDS_EACH=${1:-60}
BUILD=build-fuzz
CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK40_FUZZ=ON \
  -DZK40_BUILD_TESTS=OFF -DZK40_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_lwl fuzz_sim_command fuzz_pwdseal fuzz_ini

for target in fuzz_lwl fuzz_sim_command fuzz_pwdseal fuzz_ini; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$target" ] && seeds+=("fuzz/seeds/$target")
  echo "== $target for ${SECONDS_EACH}s"
  "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 \
    | grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY)" || true
done
