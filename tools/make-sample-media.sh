#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the bundled sample media (two floppy disks) into the folder given.
# Where the mingw cross compiler is installed, the family's Windows programs
# are samples/vokprobe.c built for Windows (a program that shows or records how
# it was started), so that the menu entries of a sample install start for real
# under Wine; elsewhere they are text files. VokandPC (KD.EXE) is a DOS program
# that records how it was started, for DOSBox.
set -eu
samples=$(cd "$(dirname "$0")/../samples" && pwd)
mkdir -p "$1"; out=$(cd "$1" && pwd)
rm -rf "$out"
mkdir -p "$out/disk1/DATA" "$out/disk1/CHASSIS" "$out/disk2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A Windows program built from samples/vokprobe.c, with its icon where windres
# is there too; a text file without the cross compiler.
windows_program() {
    if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
        printf '%s\r\n' "$2" >"$1"
        return
    fi
    if [ ! -f "$tmp/vokprobe.exe" ]; then
        local resources=()
        if command -v x86_64-w64-mingw32-windres >/dev/null; then
            x86_64-w64-mingw32-windres --include-dir "$samples" "$samples/vokprobe.rc" -o "$tmp/vokprobe-res.o"
            resources=("$tmp/vokprobe-res.o")
        fi
        x86_64-w64-mingw32-gcc -std=c99 -O2 -s -municode -mwindows -o "$tmp/vokprobe.exe" \
            "$samples/vokprobe.c" "${resources[@]}" -lshell32
    fi
    cp "$tmp/vokprobe.exe" "$1"
}
# The family's DOS programs: samples/vokdos.asm (a program that records how it
# was started), assembled with nasm where it is installed, else these bytes,
# which are nasm's output for it (the DOSBox tier checks that they still are).
# VOK_KEPT_DOS_PROGRAM=1 takes the kept bytes even where nasm is installed.
vokdos_bytes=(
  '\x4d\x5a\xa8\x01\x01\x00\x00\x00\x04\x00\x35\x00\x35\x00\x00\x00\xb2\x04\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00'
  '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  '\x8c\xc8\x8e\xd8\x8c\x06\x68\x01\xe8\x39\x00\xe8\x6d\x00\xbe\x41\x01\xe8\x02\x01\xbe\x49\x01\xe8\xfc\x00\xbe\x6c\x01\xe8\xf6\x00'
  '\xbe\x60\x01\xe8\xf0\x00\xe8\xa7\x00\xe8\xcd\x00\xbe\x5d\x01\xe8\xe4\x00\x8b\x1e\x6a\x01\x83\xfb\xff\x74\x04\xb4\x3e\xcd\x21\xb8'
  '\x00\x4c\xcd\x21\x1e\x8e\x06\x68\x01\x26\xa1\x2c\x00\x8e\xd8\x31\xf6\x80\x3c\x00\x74\x0a\xac\x84\xc0\x75\xfb\x80\x3c\x00\x75\xf6'
  '\x83\xc6\x03\x8c\xc8\x8e\xc0\xbf\x6c\x01\xb9\x7f\x00\xac\x84\xc0\x74\x03\xaa\xe2\xf8\x26\xc6\x05\x00\x1f\xc3\x8c\xd8\x8e\xc0\xbe'
  '\x6c\x01\xbf\xec\x01\x31\xdb\xac\x3c\x5c\x75\x02\x31\xdb\x3c\x2e\x75\x02\x89\xfb\xaa\x84\xc0\x75\xee\x4f\x85\xdb\x74\x02\x89\xdf'
  '\xbe\x63\x01\xb9\x05\x00\xf3\xa4\xba\xec\x01\xb8\x01\x3d\xcd\x21\x73\x0f\xb4\x3c\x31\xc9\xcd\x21\x73\x07\xc7\x06\x6a\x01\xff\xff'
  '\xc3\xa3\x6a\x01\x89\xc3\xb8\x02\x42\x31\xc9\x31\xd2\xcd\x21\xc3\xbe\x52\x01\xe8\x40\x00\xb4\x19\xcd\x21\x04\x41\xa2\x70\x02\xc7'
  '\x06\x71\x02\x3a\x5c\xbe\x73\x02\x30\xd2\xb4\x47\xcd\x21\xbe\x70\x02\xe8\x22\x00\xbe\x60\x01\xeb\x1d\xbe\x57\x01\xe8\x17\x00\x1e'
  '\x8e\x1e\x68\x01\x8a\x0e\x80\x00\x30\xed\xba\x81\x00\xe8\x12\x00\x1f\xbe\x60\x01\xeb\x00\x89\xf2\x31\xc9\xac\x84\xc0\x74\x03\x41'
  '\xeb\xf8\x1e\x52\x51\x8c\xc8\x8e\xd8\x8b\x1e\x6a\x01\x59\x5a\x1f\x83\xfb\xff\x74\x04\xb4\x40\xcd\x21\xbb\x01\x00\xb4\x40\xcd\x21'
  '\xc3\x73\x74\x61\x72\x74\x0d\x0a\x00\x70\x72\x6f\x67\x72\x61\x6d\x3d\x00\x63\x77\x64\x3d\x00\x74\x61\x69\x6c\x3d\x00\x65\x6e\x64'
  '\x0d\x0a\x00\x2e\x54\x58\x54\x00'
)
dos_program() {
    if [ "${VOK_KEPT_DOS_PROGRAM:-}" != 1 ] && command -v nasm >/dev/null; then
        nasm -f bin -o "$1" "$samples/vokdos.asm"
    else
        printf '%b' "${vokdos_bytes[@]}" >"$1"
    fi
}
member() { mkdir -p "$tmp/$1/$(dirname "$2")"; printf '%s\r\n' "$3" >"$tmp/$1/$2"; }
archive() { (cd "$tmp/$1" && zip -qr "$2" .); }

d1=$out/disk1
windows_program "$d1/VOKANDW.EXE" 'VokandWIN program'
printf 'Vehicle rules help\r\n' >"$d1/VOK_LKMP.HLP"
printf 'installer\r\n' >"$d1/SETUP.EXE"
printf '[autorun]\r\n' >"$d1/AUTORUN.INF"
printf 'Read me first\r\n' >"$d1/README.TXT"
printf 'printer adjustments\r\n' >"$d1/printers.adj"
printf 'parts list\r\n' >"$d1/DATA/PARTS.DAT"
printf 'chassis list\r\n' >"$d1/CHASSIS/C-LIST.TXT"
member volvo VOLVO.DAT "Volvo chassis"
archive volvo "$d1/C-VOL-D.CHC"
member merced MERCED.DAT "Mercedes-Benz chassis"
member merced ACTROS/ACTROS.DAT "Actros chassis"
archive merced "$d1/C-MERCED.CHC"
member defrig DEFRIG.DAT "Refrigerated bodies"
archive defrig "$d1/A-DEFRIG.CHC"
member help HELP/INDEX.TXT "Help index"
archive help "$d1/B-HELP.ZIP"

d2=$out/disk2
windows_program "$d2/HOBELW.EXE" 'HobelWIN program'
dos_program "$d2/KD.EXE"
member scania SCANIA.DAT "Scania chassis"
archive scania "$d2/C-SCAN-S.CHC"
