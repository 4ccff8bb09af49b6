#!/usr/bin/env bash
# Runs the installer on the bundled sample media into a sandbox under the build
# folder, never into the user's own Wine prefix. Without a display the same
# install runs unattended (Qt offscreen) and the install log is printed.
set -eu
build=${1:-build}
sandbox=$build/sandbox
rm -rf "$sandbox"
mkdir -p "$sandbox/prefix/drive_c/windows"
./tools/make-sample-media.sh "$sandbox/media"
cp samples/sample.responses "$sandbox/media/"
args=(--prefix "$sandbox/prefix" --drive "A:=$sandbox/media/disk1"
      --windows-dir 'C:\windows' --log "$sandbox/install.log")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  args+=(--responses "$sandbox/media/sample.responses")
fi
set +e
"$build/voksetup" "${args[@]}" 'A:\' 'C:\VOKANDW'
code=$?
set -e
echo "voksetup ended with exit code $code"
echo "Install log ($sandbox/install.log):"
cat "$sandbox/install.log" 2>/dev/null || true
echo "Installed files below $sandbox/prefix/drive_c:"
(cd "$sandbox/prefix/drive_c" && find . -type f | sort)
exit $code
