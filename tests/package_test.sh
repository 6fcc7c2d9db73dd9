#!/usr/bin/env bash
# The Debian package of a build.
#   tests/package_test.sh BUILD_FOLDER
# Unpacked as dpkg installs it: the program runs with its installed keyword
# list, `man` shows its page, its manual page and completion are the ones the
# build wrote, its completion registers, its copyright file is there, and
# lintian finds no error.
#   tests/package_test.sh BUILD_FOLDER install
# Installed with apt-get, as a user installs it: varnim on the PATH finds
# its keyword list, man its page, bash its completion; then removed, with
# nothing of it left. Needs root (as CI runs); exits 77, skipped, without.
set -euo pipefail

build=$1
mode=${2:-unpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

make_package() {
  (cd "$build" && cpack -G DEB -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log") ||
    { cat "$work/cpack.log"; fail "cpack"; }
  local debs=("$work"/out/varnim_*.deb)
  deb=${debs[0]}
}

# The page of `int a;` with the keyword list "int".
readonly fragment='<font color=#0000FF>int</font> a;'

check_unpacked() {
  dpkg-deb -x "$deb" "$work/root"
  local root=$work/root
  for file in usr/bin/varnim usr/share/varnim/preset.txt usr/share/man/man1/varnim.1.gz \
              usr/share/bash-completion/completions/varnim usr/share/doc/varnim/copyright; do
    [[ -f $root/$file ]] || fail "$file is not in the package"
  done

  mkdir "$work/here"
  printf 'int a;\n' >"$work/here/a.c"
  (cd "$work/here" && "$root/usr/bin/varnim" --fragment --no-crlf a.c) || fail "the installed varnim did not run"
  [[ $(cat "$work/here/a.c.txt") == "$fragment" ]] || fail "the installed keyword list was not used"

  local page
  page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/varnim.1.gz" 2>&1)
  [[ $page == *"varnim - turn C and C++ sources into color-marked HTML"* ]] || fail "man shows: $page"
  [[ $page == *"--keywords FILE"* ]] || fail "the manual page has no options: $page"

  # The manual page and the completion are those the build wrote from the option table.
  gzip -dc "$root/usr/share/man/man1/varnim.1.gz" | cmp -s - "$build/varnim.1" ||
    fail "the packaged manual page is not the built one"
  cmp -s "$root/usr/share/bash-completion/completions/varnim" "$build/varnim.bash" ||
    fail "the packaged completion is not the built one"

  local registered
  registered=$(bash --norc --noprofile -c "source '$root/usr/share/bash-completion/completions/varnim' && complete -p varnim")
  [[ $registered == *"-F _varnim"* ]] || fail "the completion registers: $registered"

  # Known and open: the maintainer has no mail address, and the project no changelog yet.
  lintian --fail-on error,warning --suppress-tags malformed-contact,no-changelog "$deb" || fail "lintian"
  echo "package $(basename "$deb"): all checks passed"
}

installed() { dpkg-query -W -f='${Status}' varnim 2>/dev/null | grep -q 'install ok installed'; }

check_installed() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "SKIPPED: installing the package needs root"
    exit 77
  fi
  # Runs on one machine take turns; a varnim installed by someone else is left alone.
  exec 9>/var/lock/varnim-package-test
  flock 9
  if installed; then
    echo "SKIPPED: a varnim package is installed already"
    exit 77
  fi
  trap 'installed && apt-get remove -y -qq varnim >/dev/null 2>&1; rm -rf "$work"' EXIT
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get install $(basename "$deb")"; }

  [[ $(command -v varnim) == /usr/bin/varnim ]] || fail "varnim on the PATH is $(command -v varnim)"
  mkdir "$work/empty"
  printf 'int a;\n' >"$work/empty/a.c"
  local err
  err=$(cd "$work/empty" && varnim -v --fragment --no-crlf a.c 2>&1) || fail "varnim: $err"
  [[ $err == *"varnim: keywords from /usr/share/varnim/preset.txt"* ]] || fail "the keyword list used: $err"
  [[ $(cat "$work/empty/a.c.txt") == "$fragment" ]] || fail "the page: $(cat "$work/empty/a.c.txt")"

  [[ $(man -w varnim) == /usr/share/man/man1/varnim.1.gz ]] || fail "man finds: $(man -w varnim 2>&1)"
  local page
  page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man varnim 2>&1)
  [[ $page == *"varnim - turn C and C++ sources into color-marked HTML"* ]] || fail "man varnim shows: $page"

  # As an interactive shell finds it: bash-completion's loader, on first use.
  local registered
  registered=$(bash --norc --noprofile -c \
    'source /usr/share/bash-completion/bash_completion && _completion_loader varnim; complete -p varnim' 2>&1)
  [[ $registered == *"-F _varnim"* ]] || fail "bash-completion finds: $registered"

  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=300 varnim >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get remove varnim"; }
  ! installed || fail "still installed"
  for file in /usr/bin/varnim /usr/share/varnim /usr/share/man/man1/varnim.1.gz \
              /usr/share/bash-completion/completions/varnim; do
    [[ ! -e $file ]] || fail "$file is left after removal"
  done
  echo "package $(basename "$deb"): installed, found, removed"
}

make_package
case $mode in
  unpack) check_unpacked ;;
  install) check_installed ;;
  *) fail "no such mode: $mode" ;;
esac
