#!/usr/bin/env bash
# Makes the release archives of a build directory and checks what they hold:
# both programs, the documents and a FILE_ID.DIZ that a BBS file area takes
# (at most 10 lines of at most 45 plain ASCII characters); the packed programs
# answer with the build's version; the .deb installs the same files, and so
# does `cmake --install`.
#   tools/check-package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --build "$build" --target package >"$work/package.log" 2>&1 || {
  cat "$work/package.log" >&2
  fail "the package target"
  exit 1
}

tgz=$build/barterhold-$version-Linux.tar.gz
[ -f "$tgz" ] || { fail "no $tgz"; exit 1; }
top=barterhold-$version-Linux
docs=share/doc/barterhold
wanted=(bin/BARTER bin/BHINST "$docs/README.md" "$docs/SYSOP.md" "$docs/CHANGELOG.md" "$docs/FILE_ID.DIZ")
tar -tzf "$tgz" >"$work/tgz.list"
for file in "${wanted[@]}"; do
  grep -qx "$top/$file" "$work/tgz.list" || fail "$tgz lacks $top/$file"
done

mkdir "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
unpacked=$work/tgz/$top
diz=$unpacked/$docs/FILE_ID.DIZ
if [ -f "$diz" ]; then
  lines=$(tr -d '\r' <"$diz" | wc -l)
  [ "$lines" -le 10 ] || fail "FILE_ID.DIZ has $lines lines"
  longest=$(tr -d '\r' <"$diz" | awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }')
  [ "$longest" -le 45 ] || fail "FILE_ID.DIZ has a line of $longest characters"
  if LC_ALL=C grep -q '[^ -~]' <(tr -d '\r' <"$diz"); then fail "FILE_ID.DIZ is not plain ASCII"; fi
  grep -q "$version" "$diz" || fail "FILE_ID.DIZ does not name version $version"
fi
for program in BARTER BHINST; do
  answer=$("$unpacked/bin/$program" --version 2>&1) || fail "packed $program --version failed"
  [ "$answer" = "Barterhold $version" ] || fail "packed $program --version says \"$answer\""
done
grep -q "^## $version\$" "$unpacked/$docs/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"

deb=$(ls "$build"/barterhold_"$version"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  fail "no .deb of version $version in $build"
elif command -v dpkg-deb >/dev/null; then
  dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/deb.list"
  for file in "${wanted[@]}"; do
    grep -qx "./usr/$file" "$work/deb.list" || fail "$deb lacks /usr/$file"
  done
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb is not version $version"
fi

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in "${wanted[@]}"; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install left no $file"
done

if [ "$failures" -ne 0 ]; then
  echo "package: $failures failures" >&2
  exit 1
fi
echo "package: $tgz and $(basename "$deb") hold both programs, the documents and FILE_ID.DIZ"
