#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs all of them at once,
# each for SECONDS: 60 by default, or $VARNIM_FUZZ_SECONDS. Inputs found on
# the way collect in build/fuzz/corpus/, failing ones in build/fuzz/artifacts/;
# the seeds in fuzz/corpus/ are only read. Fails when any target fails.
#   scripts/fuzz.sh [SECONDS]          e.g. a long run: scripts/fuzz.sh 1800
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${VARNIM_FUZZ_SECONDS:-60}}
# *_portable: the same targets over the engine as a processor without SSE2 runs it.
targets=(color_line document keyword_set manifest color_line_portable document_portable)
out=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p "$out/artifacts" "$out/logs"
logs=$(mktemp -d "$out/logs/run-XXXXXX")

pids=()
for t in "${targets[@]}"; do
  seeds=fuzz/corpus/${t%_portable}
  mkdir -p "$out/corpus/$t"
  "$out/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" "$seeds" >"$logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$t.log")
    echo "fuzz_$t: clean, $runs runs in ${seconds} s, $rate runs/s"
  else
    echo "fuzz_$t: FAILED (log: $logs/$t.log)"
    tail -n 40 "$logs/$t.log"
    status=1
  fi
done
exit $status
