#!/usr/bin/env bash
# The site with names against the site without them and the plain tree, on
# one tree: medians of runs taken in turns, warm page cache; ctags' own time
# from -v; the same run with names again, unchanged; the sizes against the
# sources; how many name pages; the peak memory; and GNU Global's htags on
# the tree's kernel/ folder (a copy, as gtags writes beside the sources)
# against the site with names of the same folder, as the peer.
#   bash bench/names.sh TREE [RUNS]   (VARNIM: the program, by default build/native/varnim;
#                                      OUT: where the sites go, by default on tmpfs)
# TREE: e.g. build/bench/corpus/tree (bench/make-corpus.sh), or Debian's
# linux-source unpacked (bench/site.sh unpacks it into build/bench/linux):
# its site with names is some 7.5 GB, more than a small tmpfs holds.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(realpath "$1")
runs=${2:-3}
varnim=$(realpath "${VARNIM:-build/native/varnim}")
command -v ctags > /dev/null || { echo "no ctags: bash scripts/install-deps.sh build" >&2; exit 1; }
includes=()
[[ -d $tree/include ]] && includes=(-I "$tree/include")

out=${OUT:-/dev/shm/varnim-names-bench}
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT
plain=(--keywords preset.txt -q -r -d "$out/plain" --index "$tree")
site=(--keywords preset.txt -q --site -d "$out/site" "$tree" "${includes[@]}")
seconds() {  # the wall time of one run, its output removed before (none: "")
  local made=$1; shift
  [[ -z $made ]] || rm -rf "$made"
  local start end
  start=$(date +%s.%N); "$@" 2> "$out/said"; end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ratio() { echo "scale=2; $1 / $2" | bc; }
sources() {  # the bytes of the C and C++ sources below a folder
  find "$1/" -type f \( -name '*.[ch]' -o -name '*.[ch]pp' -o -name '*.cc' -o -name '*.hh' -o -name '*.ipp' \) \
    -printf '%s\n' | awk '{s+=$1} END {printf "%.0f\n", s}'
}
bytes() { find "$1" -type f -printf '%s\n' | awk '{s+=$1} END {printf "%.0f\n", s}'; }

: > "$out/t.plain"; : > "$out/t.bare"; : > "$out/t.names"; : > "$out/t.ctags"; : > "$out/t.again"
for ((i = 0; i < runs; i++)); do
  seconds "$out/plain" "$varnim" "${plain[@]}" >> "$out/t.plain"
  seconds "$out/site" "$varnim" "${site[@]}" >> "$out/t.bare"
  seconds "$out/site" "$varnim" -v --names "${site[@]}" >> "$out/t.names"
  grep -o 'in [0-9.]* s$' "$out/said" | cut -d' ' -f2 >> "$out/t.ctags"
  mv "$out/said" "$out/said.names"
  seconds "" "$varnim" --names "${site[@]}" >> "$out/t.again"
done
rm -rf "$out/plain"
grep 'ctags found' "$out/said.names"
p=$(median < "$out/t.plain"); b=$(median < "$out/t.bare"); n=$(median < "$out/t.names"); c=$(median < "$out/t.ctags")
a=$(median < "$out/t.again")
src=$(sources "$tree")
echo "tree: $tree, $((src / 1048576)) MiB of sources (runs: $runs, -j default)"
echo "plain -r -d --index: $p s; --site without names: $b s; --site with names: $n s, of it ctags $c s"
echo "with names / plain: $(ratio "$n" "$p")x; without ctags' time: $(ratio "($n - $c)" "$p")x"
echo "the same run again, unchanged: $a s, $(echo "scale=3; $a / $n" | bc)x the run with names"
all=$(bytes "$out/site"); names=$(bytes "$out/site/.varnim/n"); search=$(bytes "$out/site/.varnim/search")
echo "site: $((all / 1048576)) MiB, $(ratio "$all" "$src")x the sources; name pages: $(find "$out/site/.varnim/n" -type f | wc -l)," \
  "$((names / 1048576)) MiB; search: $((search / 1048576)) MiB"
rm -rf "$out/site"
rss=$( { /usr/bin/time -f %M "$varnim" --names "${site[@]}"; } 2>&1 | tail -1 )
echo "peak RSS with names: $((rss / 1024)) MiB"
rm -rf "$out/site"

# The peer: gtags and htags (its suggested options: cross-references, the
# definitions' and the files' indexes, line numbers) over a copy of kernel/.
[[ -d $tree/kernel ]] || exit 0
if ! command -v htags > /dev/null; then echo "no htags: apt-get install global"; exit 0; fi
# On disk beside the build: the command line leaves out sources on tmpfs.
mkdir -p build
copy=$(mktemp -d build/names-peer.XXXXXX)
trap 'rm -rf "$out" "$copy"' EXIT
cp -a "$tree/kernel" "$copy/kernel"
peer=$copy/kernel
: > "$out/t.htags"; : > "$out/t.own"
for ((i = 0; i < runs; i++)); do
  rm -rf "$peer/HTML" "$peer"/G*TAGS "$peer/GPATH"
  start=$(date +%s.%N)
  (cd "$peer" && gtags && htags --suggest -q > /dev/null 2>&1)
  end=$(date +%s.%N); echo "$end - $start" | bc >> "$out/t.htags"
  seconds "$out/own" "$varnim" --keywords preset.txt -q --site --names -d "$out/own" "$peer" >> "$out/t.own"
done
h=$(median < "$out/t.htags"); o=$(median < "$out/t.own"); peerSrc=$(sources "$peer")
echo "kernel/: $((peerSrc / 1024)) KiB of sources; gtags + htags --suggest: $h s, $(bytes "$peer/HTML") bytes," \
  "$(ratio "$(bytes "$peer/HTML")" "$peerSrc")x; varnim --site --names: $o s, $(ratio "$(bytes "$out/own")" "$peerSrc")x"
echo "htags / varnim: $(ratio "$h" "$o")x the time"
