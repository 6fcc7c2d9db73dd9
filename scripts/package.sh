#!/usr/bin/env bash
# Builds both programs without their tests and packs them: the Windows ZIP
# (varnim.exe, preset.txt, README.txt) and the Debian package of the command
# line. Prints where the packages are.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
for preset in native windows; do
  folder=build/package-$preset
  cmake --preset "$preset" -B "$folder" -DVARNIM_BUILD_TESTS=OFF >/dev/null
  cmake --build "$folder"
  (cd "$folder" && cpack >/dev/null)
done
ls -1 "$PWD"/build/package-native/packages/*.deb "$PWD"/build/package-windows/packages/*.zip
