#!/usr/bin/env bash
# Installs the Debian packages that building and testing Varnim needs, only
# those that are missing. Runs apt-get as root (through sudo when needed).
#   scripts/install-deps.sh [build|test]   (default: test)
set -euo pipefail

want=${1:-test}
packages=(cmake ninja-build g++ make)
if [[ $want == test ]]; then
  packages+=(googletest libgtest-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
