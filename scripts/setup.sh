#!/usr/bin/env bash
# Installs every Debian package the shell needs to build, run and test.
# Idempotent: refreshes the package lists once, and only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libglib2.0-dev libgtk-4-dev libwebkitgtk-6.0-dev libsoup-3.0-dev
  libsecret-1-dev libdbusmenu-glib-dev nlohmann-json3-dev libcpp-httplib-dev
  libgnutls28-dev
  libxtst-dev
  xvfb xauth dbus dbus-bin dbus-daemon gnome-keyring libsecret-tools libnotify-bin
  openbox
  # The icon's PNGs; checking the desktop entry and metainfo; the Debian package and its dependencies.
  librsvg2-bin
  appstream desktop-file-utils dpkg-dev file
  fonts-noto-cjk ca-certificates locales util-linux
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale that writes numbers with a decimal comma, for the tests of locale-independent figures.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "setup: generating the de_DE.UTF-8 locale" >&2
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
