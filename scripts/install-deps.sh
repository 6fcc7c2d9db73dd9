#!/usr/bin/env bash
# Installs the Debian packages that building and testing Varnim needs, only
# those that are missing. Runs apt-get as root (through sudo when needed).
#   scripts/install-deps.sh [build|web|test|bench]   (default: test)
# `web` is what the browser page needs (build/wasm, its tests and its
# benchmark); `test` takes it too.
set -euo pipefail

want=${1:-test}
# libxxhash-dev: the hashes in an output folder's manifest.
packages=(cmake ninja-build g++ make g++-mingw-w64-i686 libxxhash-dev)
# Universal Ctags finds the definitions that a site's names link to.
packages+=(universal-ctags)
if [[ $want == web || $want == test ]]; then
  # em++ for the engine as WebAssembly, npm for the vendored ZIP library and
  # the browser driver, Debian's Chromium for the tests and a font for the
  # Japanese texts of their screenshots. Node.js comes with
  # emscripten; a Node.js from elsewhere often brings its own npm, which
  # Debian's npm package would clash with.
  packages+=(emscripten chromium fonts-ipafont-gothic)
  command -v npm >/dev/null || packages+=(npm)
fi
if [[ $want == test ]]; then
  packages+=(googletest libgtest-dev)
  # Fuzz targets (clang with libFuzzer and its sanitizers); chattr for the
  # read-only output tests.
  packages+=(clang-14 libclang-rt-14-dev e2fsprogs)
  # varnim.exe's tests: Wine (32-bit), a virtual display, X from Python,
  # fonts for the Japanese texts and a Japanese locale for Wine's code page;
  # pointer and keys for the end-to-end tests, and their screenshots.
  packages+=(wine wine32:i386 xvfb python3-xlib fonts-ipafont-gothic fonts-wine locales)
  packages+=(xdotool imagemagick)
  # The Debian package's test (its manual page through man, its completion
  # through bash-completion's loader, lintian), and the pages in a headless
  # browser.
  packages+=(man-db bash-completion lintian chromium)
elif [[ $want == bench ]]; then
  # Google Benchmark, the corpus (Boost's headers), peak memory from time(1),
  # the other highlighters that bench/compare.py runs beside varnim, and
  # valgrind for bench/walk-counts.sh.
  packages+=(libbenchmark-dev libboost-dev python3 time enscript highlight source-highlight python3-pygments valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}"
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ $want == test ]] && ! locale -a | grep -qix 'ja_JP.utf-\?8'; then
  echo "generating the ja_JP.UTF-8 locale"
  "${as_root[@]}" localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
