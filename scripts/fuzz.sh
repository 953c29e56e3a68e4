#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each in turn.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 s, every target)
# FUZZ_RUNS=N stops a target after N executions instead of at its time (both
# given: whichever comes first). FUZZ_FORK=N runs N worker processes of a target
# at once (libFuzzer's fork mode), for the slow targets on a machine with cores
# to spare. The corpus of each target grows in
# build-fuzz/corpus/<target>; crashes are written to build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing clang"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y clang
fi

TARGETS_ALL=(fuzz_settings fuzz_pwdseal fuzz_link_reply fuzz_lwl fuzz_uir fuzz_sim_command fuzz_ini fuzz_chart)
# Input size caps where longer inputs only repeat what shorter ones reach: a
# command line, a few dozen lines of a parameter-set or language file, a panel
# with a few controls (each input builds real widgets, so size is speed there),
# a few dozen chart values.
declare -A MAX_LEN=([fuzz_sim_command]=256 [fuzz_ini]=512 [fuzz_lwl]=1024 [fuzz_uir]=256 [fuzz_chart]=256)
# The resource-file target checks itself that every panel it loads is gone
# again; Qt's font and style caches grow on their own, which the per-input leak
# check would take for a leak of every input (the check at exit still runs).
declare -A EXTRA=([fuzz_uir]="-detect_leaks=0" [fuzz_chart]="-detect_leaks=0")
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${TARGETS_ALL[@]}")
BUILD=build-fuzz
cmake --preset fuzz -B "$BUILD" >/dev/null   # with clang++
cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}"

# Qt and the graphics stack keep allocations for the life of the process.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
mkdir -p "$BUILD/crashes"
status=0
for target in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$target" ] && seeds+=("fuzz/seeds/$target")
  runs=()
  [ -n "${FUZZ_RUNS:-}" ] && runs+=("-runs=$FUZZ_RUNS")
  [ -n "${FUZZ_FORK:-}" ] && runs+=("-fork=$FUZZ_FORK")
  [ -n "${MAX_LEN[$target]:-}" ] && runs+=("-max_len=${MAX_LEN[$target]}")
  [ -n "${EXTRA[$target]:-}" ] && runs+=(${EXTRA[$target]})
  [ -f "fuzz/$target.dict" ] && runs+=("-dict=fuzz/$target.dict")
  echo "== $target for ${SECONDS_EACH}s${FUZZ_RUNS:+ or $FUZZ_RUNS runs}"
  start=$(date +%s)
  if ! "$BUILD/fuzz/$target" -max_total_time="$SECONDS_EACH" "${runs[@]}" -print_final_stats=1 \
      -artifact_prefix="$BUILD/crashes/$target-" "$corpus" "${seeds[@]}" >"$BUILD/$target.log" 2>&1; then
    status=1
    echo "   FAILED, see $BUILD/$target.log and $BUILD/crashes/"
  fi
  grep -E "^(==[0-9]+==ERROR|SUMMARY)" "$BUILD/$target.log" || true
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/$target.log")
  # Fork mode reports its total at the end, or in the workers' progress lines.
  [ -n "$units" ] || units=$(sed -n 's/^INFO: fuzzed for \([0-9]*\) iterations.*/\1/p' "$BUILD/$target.log")
  [ -n "$units" ] || units=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$BUILD/$target.log" | tail -n 1)
  took=$(( $(date +%s) - start ))
  echo "   ${units:-0} executions in ${took}s ($(( ${units:-0} / (took > 0 ? took : 1) )) exec/s)"
done
exit $status
