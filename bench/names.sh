#!/usr/bin/env bash
# The site with names against the site without them and the plain tree, on
# one tree: medians of runs taken in turns, outputs on tmpfs, warm page
# cache; ctags' own time from -v; the sizes against the sources; how many
# name pages; the peak memory.
#   bash bench/names.sh TREE [RUNS]   (VARNIM: the program, by default build/native/varnim)
# TREE: e.g. build/bench/corpus/tree (bench/make-corpus.sh), or Debian's
# linux-source unpacked (bench/site.sh unpacks it into build/bench/linux).
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$1
runs=${2:-3}
varnim=$(realpath "${VARNIM:-build/native/varnim}")
command -v ctags > /dev/null || { echo "no ctags: bash scripts/install-deps.sh build" >&2; exit 1; }
includes=()
[[ -d $tree/include ]] && includes=(-I "$tree/include")

out=/dev/shm/varnim-names-bench
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
plain=(--keywords preset.txt -q -r -d "$out/plain" --index "$tree")
site=(--keywords preset.txt -q --site -d "$out/site" "$tree" "${includes[@]}")
seconds() {  # the wall time of one run, its output removed before
  local made=$1; shift
  rm -rf "${made:?}"
  local start end
  start=$(date +%s.%N); "$@" 2> "$out/said"; end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
: > "$out/t.plain"; : > "$out/t.bare"; : > "$out/t.names"; : > "$out/t.ctags"
for ((i = 0; i < runs; i++)); do
  seconds "$out/plain" "$varnim" "${plain[@]}" >> "$out/t.plain"
  seconds "$out/site" "$varnim" "${site[@]}" >> "$out/t.bare"
  seconds "$out/site" "$varnim" -v --names "${site[@]}" >> "$out/t.names"
  grep -o 'in [0-9.]* s$' "$out/said" | cut -d' ' -f2 >> "$out/t.ctags"
done
grep 'ctags found' "$out/said"
p=$(median < "$out/t.plain"); b=$(median < "$out/t.bare"); n=$(median < "$out/t.names"); c=$(median < "$out/t.ctags")
src=$(find "$tree/" -type f \( -name '*.[ch]' -o -name '*.[ch]pp' -o -name '*.cc' -o -name '*.hh' -o -name '*.ipp' \) -printf '%s\n' | awk '{s+=$1} END {print s}')
echo "tree: $tree, $((src / 1048576)) MiB of sources (runs: $runs, -j default)"
echo "plain -r -d --index: $p s; --site without names: $b s; --site with names: $n s, of it ctags $c s"
echo "with names / plain: $(echo "scale=2; $n / $p" | bc)x; without ctags' time: $(echo "scale=2; ($n - $c) / $p" | bc)x"
bytes() { find "$1" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}'; }
all=$(bytes "$out/site"); names=$(bytes "$out/site/.varnim/n")
echo "site: $((all / 1048576)) MiB, $(echo "scale=2; $all / $src" | bc)x the sources; name pages: $(find "$out/site/.varnim/n" -type f | wc -l), $((names / 1048576)) MiB"
rm -rf "$out/site"
rss=$( { /usr/bin/time -f %M "$varnim" "${site[@]}"; } 2>&1 | tail -1 )
echo "peak RSS with names: $((rss / 1024)) MiB"
