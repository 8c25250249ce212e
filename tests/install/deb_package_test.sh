#!/usr/bin/env bash
# The Debian package as CPack makes it from the install rules: what it holds, what it depends
# on, and that the program it installs runs. Unpacked into a scratch folder; the machine's own
# packages are left alone.
# Usage: deb_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build_dir=$1 version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

(cd "$build_dir" && cpack --config CPackConfig.cmake -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
}
debs=("$scratch"/out/orvane-shell_"$version"_*.deb)
[ -f "${debs[0]}" ] || { ls -R "$scratch/out" >&2; echo "FAIL: no orvane-shell_$version package" >&2; exit 1; }
deb=${debs[0]}

# Exactly the program, its command, its desktop entry, metainfo and icons.
expected=$scratch/expected
{
  echo "./usr/bin/orvane-shell -> ../lib/orvane-shell/智能Orvane窗口"
  echo "./usr/lib/orvane-shell/智能Orvane窗口"
  echo "./usr/share/applications/org.orvane.Shell.desktop"
  echo "./usr/share/metainfo/org.orvane.Shell.metainfo.xml"
  echo "./usr/share/icons/hicolor/scalable/apps/org.orvane.Shell.svg"
  for size in 16 22 24 32 48 64 96 128 256 512; do
    echo "./usr/share/icons/hicolor/${size}x$size/apps/org.orvane.Shell.png"
  done
} | LC_ALL=C sort >"$expected"
# Folders end in "/"; a symlink's line ends in "-> target".
dpkg-deb --fsys-tarfile "$deb" | tar -t -v --quoting-style=literal -f - |
  awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | grep -v '/$' |
  LC_ALL=C sort >"$scratch/listed"
diff -u "$expected" "$scratch/listed" || fail "the package holds other files than the install rules name"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g')
# The libraries the program links, as dpkg-shlibdeps names their packages, and the icon theme.
for package in libc6 libstdc++6 libglib2.0-0 libgtk-4-1 libwebkitgtk-6.0-4 libsoup-3.0-0 \
               libsecret-1-0 libdbusmenu-glib4 libx11-6 hicolor-icon-theme; do
  grep -qFx "$package" <<<"$names" || fail "Depends names no $package"
done
# Every dependency is a package Debian has: apt resolves the package as it would install it.
if command -v apt-get >/dev/null; then
  apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt-get cannot install the package's dependencies"
  }
fi

dpkg -x "$deb" "$scratch/root"
out=$("$scratch/root/usr/bin/orvane-shell" --selftest 2>"$scratch/selftest.err") || {
  cat "$scratch/selftest.err" >&2
  fail "the installed program's self-test failed"
}
[ "$out" = "ok" ] || fail "the installed program's self-test printed '$out'"

exit "$failed"
