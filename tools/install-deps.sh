#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# As root it runs apt-get; otherwise it names the command to run and stops.
set -eu
packages=(
  cmake ninja-build g++ make pkg-config
  qt6-base-dev libgl-dev libzip-dev zlib1g-dev libxcb1-dev xvfb
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon dbus-bin
  fonts-dejavu-core fonts-liberation fontconfig
  clang libclang-rt-14-dev
  unzip zip hyperfine
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
apt-get install -y -qq --no-install-recommends "${missing[@]}"
