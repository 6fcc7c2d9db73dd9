#!/usr/bin/env bash
# Checks that two builds of the command line write the same bytes for every
# corpus file that the check takes, with each combination of options and with
# two keyword lists (the bundled one, and one that holds "lt").
#   bench/check-same.sh REFERENCE_VARNIM VARNIM [CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
reference=$(realpath "$1")
candidate=$(realpath "$2")
corpus=$(realpath "${3:-build/bench/corpus}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp preset.txt "$work/preset.txt"
{ cat preset.txt; echo lt; } > "$work/preset-lt.txt"

failed=0
for file in tokens.hpp cpp-10m.hpp line-100m.hpp; do
  for keywords in preset.txt preset-lt.txt; do
    for options in "" "--br" "--no-crlf" "--fragment --br --no-crlf"; do
      # shellcheck disable=SC2086  # the options are words
      "$reference" --keywords "$work/$keywords" $options - < "$corpus/$file" > "$work/expected"
      # shellcheck disable=SC2086
      "$candidate" --keywords "$work/$keywords" $options - < "$corpus/$file" > "$work/actual"
      if ! cmp -s "$work/expected" "$work/actual"; then
        echo "DIFFERENT: $file, $keywords, options '$options'"
        cmp "$work/expected" "$work/actual" | head -1 || true
        failed=1
      fi
    done
  done
done
[[ $failed -eq 0 ]] && echo "same bytes as the reference build"
exit $failed
