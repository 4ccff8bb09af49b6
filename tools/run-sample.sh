#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the installer on the bundled sample media into a sandbox under the build
# folder, never into the user's own Wine prefix. Without a display the same
# install runs unattended (Qt offscreen) and the install log is printed.
set -eu
build=${1:-build}
sandbox=$build/sandbox
rm -rf "$sandbox"
mkdir -p "$sandbox"
# Where Wine is installed the prefix is Wine's own, so that the Windows entries
# start at once; elsewhere a folder with its C: drive.
if command -v wineboot >/dev/null; then
  WINEPREFIX=$(cd "$sandbox" && pwd)/prefix WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all \
    wineboot -i >/dev/null 2>&1 || true
fi
mkdir -p "$sandbox/prefix/drive_c/windows"
./tools/make-sample-media.sh "$sandbox/media"
cp samples/sample.responses "$sandbox/media/"
args=(--prefix "$sandbox/prefix" --drive "A:=$sandbox/media/disk1"
      --windows-dir 'C:\windows' --log "$sandbox/install.log")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  args+=(--responses "$sandbox/media/sample.responses")
fi
# Program Manager for the sandbox: VokProgMan on a bus of the run's own,
# started by D-Bus activation, keeping its groups and menus in the sandbox.
runner=()
progman=$build/progman/vokprogman
if [ -x "$progman" ] && command -v dbus-run-session >/dev/null; then
  export XDG_DATA_HOME=$PWD/$sandbox/xdg/data XDG_CONFIG_HOME=$PWD/$sandbox/xdg/config
  # The sandbox's bus starts this build's vokprogman, also where a package
  # installed one: the user's service file comes first, and no system folder
  # is looked at when writing it.
  XDG_DATA_DIRS=$PWD/$sandbox/no-system-data "$progman" --install-service >/dev/null
  runner=(dbus-run-session --)
fi
set +e
"${runner[@]}" "$build/voksetup" "${args[@]}" 'A:\' 'C:\VOKANDW'
code=$?
set -e
echo "voksetup ended with exit code $code"
echo "Install log ($sandbox/install.log):"
cat "$sandbox/install.log" 2>/dev/null || true
echo "Installed files below $sandbox/prefix/drive_c:"
(cd "$sandbox/prefix/drive_c" && find . -type f | sort)
if [ -d "$sandbox/xdg/data/applications" ]; then
  echo "Program Manager menu entries below $sandbox/xdg:"
  (cd "$sandbox/xdg" && find . -name '*.desktop' -o -name '*.menu' | sort)
  if command -v wine >/dev/null && command -v gio >/dev/null; then
    echo "Each entry starts its program under Wine, for example:"
    echo "  gio launch $sandbox/xdg/data/applications/vokprogman/VokandWIN-VokandWIN.desktop"
  fi
  if command -v dosbox >/dev/null && command -v gio >/dev/null; then
    echo "The DOS program starts in DOSBox and records its start in VOKANDW/KD.TXT:"
    echo "  gio launch $sandbox/xdg/data/applications/vokprogman/VokandWIN-VokandPC.desktop"
  fi
fi
exit $code
