#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

# The command line and its tests; the dialog's end-to-end tests compare with it.
cmake --workflow --preset native
# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --workflow --preset asan
# The browser page: the engine as WebAssembly, its tests in headless Chromium,
# its pages held against build/native/varnim (built above).
cmake --workflow --preset wasm
# Each fuzz target for a short while ($VARNIM_FUZZ_SECONDS, default 60 s).
bash scripts/fuzz.sh
# varnim.exe, cross-built, and its tests under Wine.
cmake --workflow --preset windows
