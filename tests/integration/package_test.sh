#!/usr/bin/env bash
# Builds the Debian package and checks it as Debian's tools do: lintian without errors, the
# desktop entry and the AppStream metainfo valid, the man page and documents in place.
#
# Usage: package_test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --build "$build" --target oxmira_docs >/dev/null
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(ls "$work"/oxmira_*.deb)
echo "built $(basename "$deb")"

# Errors fail; warnings are shown for the reader.
lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
! grep -q '^E: ' "$work/lintian.txt" || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/app.oxmira.Oxmira.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic \
  "$work/root/usr/share/metainfo/app.oxmira.Oxmira.metainfo.xml" || fail "appstreamcli validate"
for file in usr/share/man/man1/oxmira.1.gz usr/share/doc/oxmira/copyright \
  usr/share/doc/oxmira/changelog.gz usr/bin/oxmira; do
  [ -f "$work/root/$file" ] || fail "the package has no $file"
done
man -l "$work/root/usr/share/man/man1/oxmira.1.gz" 2>/dev/null | grep -q -- '--version' ||
  fail "the man page does not read"

echo "$((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
