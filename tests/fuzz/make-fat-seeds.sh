#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes small FAT12 images into the folder given, as seeds for a fuzzer over
# image bytes: folders, a long name, a lower-case 8.3 name, hidden, system and
# read-only files, a label, one FAT copy and two. Made with dosfstools and
# mtools; nothing is kept in the source tree.
set -eu
out=$(mkdir -p "$1" && cd "$1" && pwd)
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/files/SUB/DEEP"
printf 'Read me first\r\n' >"$tmp/files/README.TXT"
printf 'printer adjustments\r\n' >"$tmp/files/printers.adj"
printf 'a long name\r\n' >"$tmp/files/Long file name.txt"
head -c 3000 /dev/zero | tr '\0' 'x' >"$tmp/files/SUB/SPAN.DAT"
printf 'deep\r\n' >"$tmp/files/SUB/DEEP/D.TXT"
make() { # name, then mkfs.fat's options
    local image=$out/$1.img
    shift
    rm -f "$image"
    "$mkfs" -C "$@" "$image" 64 >/dev/null
    mcopy -i "$image" -s -m -Q "$tmp"/files/* ::/
    mattrib -i "$image" +h +s ::/README.TXT
    mattrib -i "$image" +r ::/SUB/SPAN.DAT
}
make two-fats -f 2 -r 16 -s 1 -n SEED
make one-fat -f 1 -r 16 -s 2
