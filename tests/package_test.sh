#!/usr/bin/env bash
# The Debian package of a build, unpacked as dpkg installs it: the program
# runs with its installed keyword list, `man` shows its page, its manual page
# and completion are the ones the build wrote, its completion registers, its
# copyright file is there, and lintian finds no error.
#   tests/package_test.sh BUILD_FOLDER
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log") ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/varnim_*.deb)
deb=${debs[0]}
dpkg-deb -x "$deb" "$work/root"
root=$work/root

for file in usr/bin/varnim usr/share/varnim/preset.txt usr/share/man/man1/varnim.1.gz \
            usr/share/bash-completion/completions/varnim usr/share/doc/varnim/copyright; do
  [[ -f $root/$file ]] || fail "$file is not in the package"
done

mkdir "$work/here"
printf 'int a;\n' >"$work/here/a.c"
(cd "$work/here" && "$root/usr/bin/varnim" --fragment --no-crlf a.c) || fail "the installed varnim did not run"
[[ $(cat "$work/here/a.c.txt") == '<font color=#0000FF>int</font> a;' ]] || fail "the installed keyword list was not used"

page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/varnim.1.gz" 2>&1)
[[ $page == *"varnim - turn C and C++ sources into color-marked HTML"* ]] || fail "man shows: $page"
[[ $page == *"--keywords FILE"* ]] || fail "the manual page has no options: $page"

# The manual page and the completion are those the build wrote from the option table.
gzip -dc "$root/usr/share/man/man1/varnim.1.gz" | cmp -s - "$build/varnim.1" || fail "the packaged manual page is not the built one"
cmp -s "$root/usr/share/bash-completion/completions/varnim" "$build/varnim.bash" ||
  fail "the packaged completion is not the built one"

registered=$(bash --norc --noprofile -c "source '$root/usr/share/bash-completion/completions/varnim' && complete -p varnim")
[[ $registered == *"-F _varnim"* ]] || fail "the completion registers: $registered"

# Known and open: the maintainer has no mail address, and the project no changelog yet.
lintian --fail-on error,warning --suppress-tags malformed-contact,no-changelog "$deb" || fail "lintian"
echo "package $(basename "$deb"): all checks passed"
