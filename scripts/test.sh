#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
cmake --preset native -DVARNIM_BUILD_TESTS=ON
cmake --build --preset native
ctest --preset native

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# Each fuzz target for a short while ($VARNIM_FUZZ_SECONDS, default 60 s).
bash scripts/fuzz.sh

# varnim.exe, cross-built, and its tests under Wine.
cmake --preset windows -DVARNIM_BUILD_TESTS=ON
cmake --build --preset windows
ctest --preset windows
