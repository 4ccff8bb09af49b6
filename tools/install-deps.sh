#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs.
#   install-deps.sh        what building and running need (make run)
#   install-deps.sh test   that, plus the test, display, Wine and benchmark tools (make test)
# As root it runs apt-get; otherwise it names the command to run and stops.
set -eu
run_packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev libgl-dev libzip-dev zlib1g-dev libxcb1-dev libxxhash-dev
  dbus-daemon dbus-bin
  fonts-dejavu-core fonts-liberation fontconfig
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  unzip zip hyperfine xxhash
  xvfb openbox xdotool x11-utils libxtst-dev libx11-dev libxfixes-dev imagemagick
  wine wine64 gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 icoutils
  desktop-file-utils libglib2.0-bin
  ansible-core man-db groff-base dpkg-dev file
  dosbox nasm metacity python3-xdg lxmenu-data gnome-menus gir1.2-gmenu-3.0 python3-gi
  lintian rsync clang-tidy
  dosfstools mtools 7zip
  genisoimage xorriso libdeflate-dev
  sway xwayland qt6-wayland grim mutter x11-xserver-utils
  libwayland-dev libwayland-bin libxkbcommon-dev
)
packages=("${run_packages[@]}")
[ "${1:-}" = test ] && packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The Wayland tiers run sway, which refuses root, as this ordinary user (the
# tier makes it too where this script did not run).
if [ "${1:-}" = test ] && [ "$(id -u)" -eq 0 ] && ! getent passwd vokwayland >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin vokwayland
fi
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}"
