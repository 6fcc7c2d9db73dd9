#!/usr/bin/env bash
# Installs what is missing, builds the command line and converts examples/
# with the bundled keyword list.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake --preset native -DVARNIM_BUILD_TESTS=OFF >/dev/null
cmake --build --preset native --target varnim
build/native/varnim --keywords preset.txt examples/*.c examples/*.cpp examples/*.h
echo "Pages written:"
ls -1 examples/*.html
