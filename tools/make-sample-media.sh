#!/usr/bin/env bash
# Builds the bundled sample media (two floppy disks) into the folder given.
set -eu
mkdir -p "$1"; out=$(cd "$1" && pwd)
rm -rf "$out"
mkdir -p "$out/disk1/DATA" "$out/disk1/CHASSIS" "$out/disk2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

member() { mkdir -p "$tmp/$1/$(dirname "$2")"; printf '%s\r\n' "$3" >"$tmp/$1/$2"; }
archive() { (cd "$tmp/$1" && zip -qr "$2" .); }

d1=$out/disk1
printf 'VokandWIN program\r\n' >"$d1/VOKANDW.EXE"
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
printf 'HobelWIN program\r\n' >"$d2/HOBELW.EXE"
printf 'VokandPC program\r\n' >"$d2/KD.EXE"
member scania SCANIA.DAT "Scania chassis"
archive scania "$d2/C-SCAN-S.CHC"
