#!/usr/bin/env bash
# The browser page's speed on the 10 MiB and 100 MiB slices of the
# benchmark corpus, against the native command line in the same run (installs what is missing,
# builds both, makes the corpus). Not part of the tests.
#   bash bench/web.sh [RUNS]   (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh web
cmake --preset native -DVARNIM_BUILD_TESTS=OFF > /dev/null
cmake --build --preset native --target varnim
cmake --preset wasm > /dev/null
cmake --build --preset wasm
bash bench/make-corpus.sh > /dev/null
for size in 10m 100m; do node bench/web.mjs "build/bench/corpus/cpp-$size.hpp" "${1:-5}"; done
