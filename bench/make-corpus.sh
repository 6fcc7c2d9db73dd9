#!/usr/bin/env bash
# Builds the benchmark corpus from Debian's Boost headers (installs
# libboost-dev when missing) into build/bench/corpus:
#   tree/         a copy of the header tree (the many small files)
#   all.hpp       the headers concatenated in name order
#   cpp-1m.hpp, cpp-10m.hpp, cpp-100m.hpp, cpp-1g.hpp   1, 10, 100 and 1024 MiB
#                 of all.hpp (repeated as often as needed); 10 MiB is the slice
#                 that the other highlighters get
#   line-100m.hpp one line of 100 MiB: the headers without line comments, joined
#   sjis-100m.hpp the 100 MiB file in Shift-JIS, with Japanese comments
#   tokens.hpp    a random mix of everything the coloring treats specially
# Files that exist already are kept.
set -euo pipefail
cd "$(dirname "$0")/.."

headers=/usr/include/boost
if [[ ! -d $headers ]]; then
  as_root=()
  [[ $(id -u) -eq 0 ]] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends libboost-dev
fi

corpus=build/bench/corpus
mkdir -p "$corpus"
MiB=$((1024 * 1024))

# Writes `size` bytes to `out`, repeating `src` as often as needed.
sized() {
  local src=$1 size=$2 out=$3
  [[ -f $out ]] && return
  local srcSize repeats
  srcSize=$(stat -c %s "$src")
  repeats=$(((size + srcSize - 1) / srcSize))
  for ((i = 0; i < repeats; i++)); do cat "$src"; done > "$out.part"
  truncate -s "$size" "$out.part"
  mv "$out.part" "$out"
}

if [[ ! -d $corpus/tree ]]; then
  echo "copying $headers"
  cp -r "$headers" "$corpus/tree.part"
  mv "$corpus/tree.part" "$corpus/tree"
fi

if [[ ! -f $corpus/all.hpp ]]; then
  find "$headers" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat > "$corpus/all.hpp.part"
  mv "$corpus/all.hpp.part" "$corpus/all.hpp"
fi

sized "$corpus/all.hpp" $((1 * MiB)) "$corpus/cpp-1m.hpp"
sized "$corpus/all.hpp" $((10 * MiB)) "$corpus/cpp-10m.hpp"
sized "$corpus/all.hpp" $((100 * MiB)) "$corpus/cpp-100m.hpp"
sized "$corpus/all.hpp" $((1024 * MiB)) "$corpus/cpp-1g.hpp"

if [[ ! -f $corpus/line-100m.hpp ]]; then
  # Without its line comments, so that the whole line goes through the coloring.
  sed 's://.*$::' "$corpus/cpp-100m.hpp" | tr '\n' ' ' > "$corpus/joined.part"
  sized "$corpus/joined.part" $((100 * MiB)) "$corpus/line-100m.hpp"
  rm "$corpus/joined.part"
fi

if [[ ! -f $corpus/sjis-100m.hpp ]]; then
  # The 100 MiB file as Shift-JIS for --from cp932: its few bytes above ASCII
  # (Latin-1 and UTF-8 names) made "?", and every 20th line followed by the
  # Japanese comment that starts examples/sjis.c.
  comment=$(head -n 1 examples/sjis.c | tr -d '\r')
  LC_ALL=C tr '\200-\377' '?' < "$corpus/cpp-100m.hpp" |
    LC_ALL=C awk -v comment="$comment" '{ print } NR % 20 == 0 { print comment }' > "$corpus/sjis-100m.part"
  mv "$corpus/sjis-100m.part" "$corpus/sjis-100m.hpp"
fi

[[ -f $corpus/tokens.hpp ]] || python3 bench/make-tokens.py "$corpus/tokens.hpp"

du -sh "$corpus"/*
