#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The start of a menu entry, from `gio launch` until the started program has
# recorded its start, for the sample's DOS entry (VokandPC, in DOSBox) and its
# Windows entry (VokandWIN, under Wine), each beside its baseline: the same
# program started directly, without the menu entry (dosbox with the entry's
# commands; wine with the program). Run `make run` first; it leaves the entries
# in BUILD/sandbox. Prints the median of RUNS starts of each and the ratios.
#   bench/entry_starts.sh [BUILD] [RUNS]
set -eu
build=${1:-build}
runs=${2:-9}
sandbox=$(cd "$build/sandbox" && pwd)
entries=$sandbox/xdg/data/applications/vokprogman
prefix=$sandbox/prefix
records=$(mktemp -d)
trap 'rm -rf "$records"; WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
export XDG_DATA_HOME=$sandbox/xdg/data SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export WINEDEBUG=-all VOKPROBE_DIR="Z:${records//\//\\}"

starts() {
  local n
  n=$(grep -c '^end' "$1" 2>/dev/null) || true
  echo "${n:-0}"
}

# Milliseconds from the command until the record has one start more.
time_start() {
  local record=$1; shift
  local before t0 t1
  before=$(starts "$record")
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  while [ "$(starts "$record")" -le "$before" ]; do sleep 0.005; done
  t1=$(date +%s%N)
  wait
  echo $(((t1 - t0) / 1000000))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

measure() {
  local record=$1; shift
  for _ in $(seq "$runs"); do time_start "$record" "$@"; sleep 0.2; done | median
}

dos_record=$prefix/drive_c/VOKANDW/KD.TXT
win_record=$records/VOKANDW.EXE.txt
touch "$win_record"
dos_entry=$(measure "$dos_record" gio launch "$entries/VokandWIN-VokandPC.desktop")
dos_direct=$(measure "$dos_record" dosbox -conf /dev/null -c "mount c \"$prefix/drive_c\"" \
  -c C: -c 'cd \VOKANDW' -c KD.EXE -c exit)
# The first Windows start, with no wineserver running yet, then the warm ones.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
sleep 1
win_first=$(time_start "$win_record" gio launch "$entries/VokandWIN-VokandWIN.desktop")
win_entry=$(measure "$win_record" gio launch "$entries/VokandWIN-VokandWIN.desktop")
win_direct=$(measure "$win_record" env WINEPREFIX="$prefix" wine 'C:\VOKANDW\VOKANDW.EXE')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "DOS entry (gio launch, DOSBox):       $dos_entry ms  (median of $runs)"
echo "DOS baseline (dosbox directly):       $dos_direct ms  ratio $(ratio "$dos_entry" "$dos_direct")"
echo "Windows entry, first (no wineserver): $win_first ms"
echo "Windows entry (gio launch, Wine):     $win_entry ms  (median of $runs)"
echo "Windows baseline (wine directly):     $win_direct ms  ratio $(ratio "$win_entry" "$win_direct")"
