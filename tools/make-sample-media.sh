#!/usr/bin/env bash
# Builds the bundled sample media (two floppy disks) into the folder given.
# Where the mingw cross compiler is installed, the family's Windows programs
# are samples/vokprobe.c built for Windows (a program that shows or records how
# it was started), so that the menu entries of a sample install start for real
# under Wine; elsewhere they are text files. VokandPC (KD.EXE) is a tiny DOS
# program that prints its name.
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
# MZ header (one page, two paragraphs), then: push cs; pop ds; mov dx,msg;
# mov ah,9; int 21h; mov ax,4C00h; int 21h; msg "VokandPC",CR,LF,"$".
dos_program() {
    printf '\x4d\x5a\x39\x00\x01\x00\x00\x00\x02\x00\x20\x00\xff\xff\x10\x00\x00\x01\x00\x00\x00\x00\x00\x00\x1c\x00\x00\x00\x00\x00\x00\x00\x0e\x1f\xba\x0e\x00\xb4\x09\xcd\x21\xb8\x00\x4c\xcd\x21VokandPC\r\n$' >"$1"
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
