#!/usr/bin/env bash
# The whole benchmark: installs what it needs from Debian's packages, builds
# the `bench` preset, builds the corpus, checks that this build writes the
# same bytes as a reference build of the engine before its one-pass rewrite,
# runs the engine benchmarks, the engine in one process (also the Windows
# build under Wine, with and without SSE2) and the dialog's drops under Wine,
# then the side-by-side comparison of whole processes.
#   bash bench/run.sh [compare.py options, e.g. --no-peers --runs 3]
# Takes about ten minutes, most of it the other highlighters. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# The last commit before the one-pass engine; its output is the reference.
reference=${VARNIM_BENCH_REFERENCE:-ae278fa}

bash scripts/install-deps.sh bench

cmake --preset bench > /dev/null
cmake --build --preset bench
bash bench/make-corpus.sh

if git rev-parse --verify -q "$reference^{commit}" > /dev/null; then
  ref_dir=build/bench/reference
  if [[ ! -x $ref_dir/build/varnim ]]; then
    rm -rf "$ref_dir"
    mkdir -p "$ref_dir/src"
    git archive "$reference" | tar -x -C "$ref_dir/src"
    cmake -S "$ref_dir/src" -B "$ref_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNIM_BUILD_TESTS=OFF > /dev/null
    cmake --build "$ref_dir/build" --target varnim > /dev/null
  fi
  bash bench/check-same.sh "$ref_dir/build/varnim" build/bench/varnim
else
  echo "no commit $reference here (not a clone?): byte-for-byte check left out"
fi

echo
echo "== engine benchmarks (Google Benchmark) =="
build/bench/varnim_bench --benchmark_min_time=1

# The engine in one process on the 100 MiB file, with each classification;
# under Wine too, and the dialog's drops, unless VARNIM_BENCH_NO_WINE is set.
speed=build/bench/speed
mkdir -p "$speed"
ln -sf "$(realpath build/bench/corpus/cpp-100m.hpp)" "$speed/cpp-100m.hpp"
cp preset.txt "$speed/preset.txt"
echo
echo "== the engine in one process, 100 MiB =="
(cd "$speed" && ../engine_speed cpp-100m.hpp && ../engine_speed_portable cpp-100m.hpp)
if [[ -z ${VARNIM_BENCH_NO_WINE:-} ]]; then
  bash scripts/install-deps.sh test
  cmake --preset windows > /dev/null
  cmake --build --preset windows
  export WINEPREFIX=$PWD/build/bench/wineprefix WINEDLLOVERRIDES=mscoree,mshtml= WINEDEBUG=-all
  [[ -d $WINEPREFIX ]] || wineboot --init
  echo
  echo "== the Windows engine in one process under Wine, 100 MiB =="
  (cd "$speed" && wine ../../windows/engine_speed.exe cpp-100m.hpp && wine ../../windows/engine_speed_portable.exe cpp-100m.hpp)
  echo
  echo "== the dialog under Wine =="
  /usr/bin/python3 bench/dialog_drops.py
  rm -f "$speed/cpp-100m.hpp.html"
fi

echo
echo "== peak memory on lines that never end =="
bash bench/long-lines.sh build/bench/varnim

echo
echo "== whole processes =="
python3 bench/compare.py "$@"
