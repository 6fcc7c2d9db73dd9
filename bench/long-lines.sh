#!/usr/bin/env bash
# Peak memory of the command line on sources whose one line never ends:
# 1 GiB through standard input (plain, --from cp932, --from utf-8,
# --c-rules), and a tree of six 256 MiB one-line files published on six
# threads. The sources are made in a folder under build/bench and removed
# at the end.
# Peak RSS from /usr/bin/time (of the whole process, all its threads).
#   bash bench/long-lines.sh [VARNIM]      by default build/bench/varnim
set -euo pipefail
cd "$(dirname "$0")/.."
varnim=$(realpath "${1:-build/bench/varnim}")
mkdir -p build/bench
work=$(mktemp -d "$PWD/build/bench/long-lines-XXXXXX")  # a walk reads nothing under /dev, /dev/shm neither
trap 'rm -rf "$work"' EXIT
cp preset.txt "$work/preset.txt"
cd "$work"

# Code of every role, without a line end, to $1 bytes (yes and tr end on SIGPIPE).
line() (
  set +o pipefail
  yes 'int x = a<b; "s\"t" /*c*/ return y & z;	// q ' | tr -d '\n' | head -c "$1"
)

peak() {  # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%M %e" -o time.txt "$@" > /dev/null
  read -r kib seconds < time.txt
  printf '%-44s %8s KiB peak RSS  %6s s\n' "$label" "$kib" "$seconds"
}

gib=$((1 << 30))
peak "1 GiB line, standard input" "$varnim" - < <(line $gib)
peak "1 GiB line, standard input, --from cp932" "$varnim" --from cp932 - < <(line $gib)
peak "1 GiB line, standard input, --from utf-8" "$varnim" --from utf-8 - < <(line $gib)
peak "1 GiB line, standard input, --c-rules" "$varnim" --c-rules - < <(line $gib)

# A folder each, as a thread takes the files of one folder together.
for i in 1 2 3 4 5 6; do
  mkdir -p "tree/$i"
  line $((256 << 20)) > "tree/$i/long.c"
done
peak "six 256 MiB lines, -r -d site -j 6" "$varnim" -q -r -d site -j 6 tree
