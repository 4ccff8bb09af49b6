#!/usr/bin/env bash
# The work of an install done with plain tools, the reference of
# bench/install_compare.py: the medium copied with its files' dates, then each
# archive of its root unpacked where it was copied and deleted, in the order
# the installer lists the root (upper-cased names), as the installer does with
# every B-, D-, F- file and every chosen C-/A- file ending in CHC.
# Usage: bench/plain_install.sh MEDIUM TARGET
set -eu
medium=$(cd "$1" && pwd) target=$2
mkdir -p "$target"
cp -r --preserve=timestamps "$medium/." "$target/"
cd "$target"
(cd "$medium" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort -f) |
  while IFS= read -r name; do
    case ${name^^} in
      B-* | D-* | F-* | [CA]-*CHC) unzip -qq -o "$name" -d . && rm "$name" ;;
    esac
  done
