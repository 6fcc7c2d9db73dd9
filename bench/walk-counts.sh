#!/usr/bin/env bash
# Instructions, branches and mispredicted branches a source byte, by the
# dialog's rules and by --c-rules, as cachegrind counts them: the same
# figures on a machine that others load, and where no performance counters
# are at hand (a virtual machine). Its predictor is a simple model, so that
# a change that trades branches for instructions still wants wall times
# (bench/compare.py) beside these.
#   bench/walk-counts.sh [VARNIM [FILE]]   (default: this build's varnim, the 10 MiB file)
set -euo pipefail
cd "$(dirname "$0")/.."
varnim=$(realpath "${1:-build/bench/varnim}")
source=$(realpath "${2:-build/bench/corpus/cpp-10m.hpp}")
command -v valgrind > /dev/null || { echo "valgrind is missing: bash scripts/install-deps.sh bench" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$(stat -c %s "$source")
for rules in "" "--c-rules"; do
  # shellcheck disable=SC2086  # no flag, or one
  valgrind --tool=cachegrind --cache-sim=no --branch-sim=yes --cachegrind-out-file=/dev/null \
    "$varnim" --keywords preset.txt $rules -o "$work/page.html" "$source" 2> "$work/counts"
  awk -v bytes="$bytes" -v rules="${rules:-dialog rules}" '
    { gsub(",", "") }
    /I +refs:/ { instructions = $NF }
    /Branches:/ { branches = $3 }
    /Mispredicts:/ { missed = $3 }
    END { printf "%-12s %6.2f instructions, %5.3f branches, %6.4f mispredicted (%.1f%%) a byte\n",
                 rules, instructions / bytes, branches / bytes, missed / bytes, 100 * missed / branches }
  ' "$work/counts"
done
