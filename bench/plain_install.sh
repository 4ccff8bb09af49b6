#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The work of an install done with plain tools, the references of
# bench/install_compare.py: the medium copied with its files' dates, then each
# archive of its root unpacked where it was copied and deleted, in the order
# the installer lists the root (upper-cased names), as the installer does with
# every B-, D-, F- file and every chosen C-/A- file ending in CHC.
# The copy is `cp -r --preserve=timestamps` by default; --rsync copies with
# `rsync -a` (each file written beside its name, then renamed: the installer's
# promise), --floor BINARY with the bench's own crash-safe copy
# (bench_copy_floor, with -j N when given after it).
# Usage: bench/plain_install.sh [--rsync | --floor BINARY [-j N]] MEDIUM TARGET
set -eu
copier=cp floor=() 
case ${1:-} in
  --rsync) copier=rsync; shift ;;
  --floor) copier=floor; floor=("$2"); shift 2
           if [ "${1:-}" = -j ]; then floor+=(-j "$2"); shift 2; fi ;;
esac
medium=$(cd "$1" && pwd) target=$2
mkdir -p "$target"
case $copier in
  cp) cp -r --preserve=timestamps "$medium/." "$target/" ;;
  rsync) rsync -a "$medium/" "$target/" ;;
  floor) "${floor[@]}" "$medium" "$target" ;;
esac
cd "$target"
(cd "$medium" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort -f) |
  while IFS= read -r name; do
    case ${name^^} in
      B-* | D-* | F-* | [CA]-*CHC) unzip -qq -o "$name" -d . && rm "$name" ;;
    esac
  done
