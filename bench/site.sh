#!/usr/bin/env bash
# The site against the plain tree on a large tree: Debian's linux-source
# (installed when missing, unpacked into build/bench/linux), else the Boost
# headers of make-corpus.sh. Medians of runs taken in turns, outputs on
# tmpfs, warm page cache; then the sizes, the peak memory and how long
# headless Chromium takes to reach each largest page's load event; and how
# long a run over the site takes unchanged, and with one source changed.
#   bash bench/site.sh [RUNS]     (VARNIM: the program, by default build/native/varnim)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
varnim=${VARNIM:-build/native/varnim}
[[ -x $varnim ]] || { cmake --preset native >/dev/null && cmake --build --preset native >/dev/null; }

tree=build/bench/linux
if [[ ! -d $tree ]]; then
  tarball=$(ls /usr/src/linux-source-*.tar.xz 2>/dev/null | head -1 || true)
  if [[ -z $tarball ]]; then
    as_root=()
    [[ $(id -u) -eq 0 ]] || as_root=(sudo)
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends linux-source || true
    tarball=$(ls /usr/src/linux-source-*.tar.xz 2>/dev/null | head -1 || true)
  fi
  if [[ -n $tarball ]]; then
    mkdir -p "$tree.part" && tar -xf "$tarball" -C "$tree.part" --strip-components=1 && mv "$tree.part" "$tree"
  else
    bash bench/make-corpus.sh && tree=build/bench/corpus/tree
  fi
fi
includes=()
[[ -d $tree/include ]] && includes=(-I "$tree/include")

out=/dev/shm/varnim-site-bench
trap 'rm -rf "$out" "$out.plain" "$out.site" "$out.same" "$out.one"' EXIT  # the sites take GiBs of memory
plain=(--keywords preset.txt -q -r -d "$out/plain" --index "$tree")
site=(--keywords preset.txt -q --site -d "$out/site" "$tree" "${includes[@]}")
timed() {  # the wall time of one run
  local start end
  start=$(date +%s.%N); "$varnim" "$@"; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
seconds() { rm -rf "$1"; shift; timed "$@"; }  # of a run whose output is removed before
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Updates, on a copy of the tree (never the tree itself): a run over the
# site unchanged, then one after a line is added to one source; taken in
# turns with the full runs, so that a busy spell weighs on all alike.
copy=build/bench/site-copy
[[ -d $copy ]] || { mkdir -p "$copy.part" && cp -a "$tree/." "$copy.part" && mv "$copy.part" "$copy"; }
copied_includes=()
[[ -d $copy/include ]] && copied_includes=(-I "$copy/include")
update=(--keywords preset.txt -q --site -d "$out/update" "$copy" "${copied_includes[@]}")
one=$(find "$copy" -name '*.c' -size +1k -print -quit)
mkdir -p "$out"
"$varnim" "${update[@]}"
: > "$out.plain"; : > "$out.site"; : > "$out.same"; : > "$out.one"
for ((i = 0; i < runs; i++)); do
  seconds "$out/plain" "${plain[@]}" >> "$out.plain"
  plain_bytes=$(du -s --apparent-size -B1 "$out/plain" | cut -f1)
  rm -rf "$out/plain"  # three trees at once would take more memory than the machine may spare
  seconds "$out/site" "${site[@]}" >> "$out.site"
  # Unchanged: once the change before is two seconds old, a run trusts its
  # stamp and writes the manifest once more; the run after that is timed.
  sleep 2; "$varnim" "${update[@]}"
  timed "${update[@]}" >> "$out.same"
  echo "/* a line added */" >> "$one"
  timed "${update[@]}" >> "$out.one"
done
p=$(median < "$out.plain"); s=$(median < "$out.site"); u=$(median < "$out.same"); o=$(median < "$out.one")
rm -rf "$out/update"
files=$(find "$out/site" -name '*.html' -not -name index.html | wc -l)
echo "tree: $tree, $files sources, $(du -s --apparent-size -B1M "$tree/" | cut -f1) MiB"
echo "plain -r -d --index: median $p s; --site: median $s s; $(ratio "$s" "$p")x (runs: $runs, -j default)"
turns() { paste "$1" "$2" | awk '{ printf "%.3f\n", $1 / $2 }' | median; }  # the median of each turn's ratio
echo "site updated: unchanged median $u s, $(ratio "$u" "$s")x the full site; one source changed median $o s, $(ratio "$o" "$s")x"
echo "ratios within each turn, medians: site/plain $(turns "$out.site" "$out.plain"), unchanged/site $(turns "$out.same" "$out.site"), one changed/site $(turns "$out.one" "$out.site")"
rm -rf "$out/site"  # a fresh site, not an update
rss=$( { /usr/bin/time -f %M "$varnim" "${site[@]}"; } 2>&1 | tail -1 )
echo "site peak RSS: $((rss / 1024)) MiB"
src=$(du -s --apparent-size -B1 "$tree/" | cut -f1)
site_bytes=$(du -s --apparent-size -B1 "$out/site" | cut -f1)
for made in site plain; do
  bytes=${made}_bytes
  echo "$made: $((${!bytes} / 1048576)) MiB, $(ratio "${!bytes}" "$src")x the sources"
done
python3 bench/site_load.py "$out/site" 12
