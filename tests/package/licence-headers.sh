#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the project says its licence in its first lines.
set -u
cd "${1:?the source folder}" || exit 2
tag='SPDX-License-Identifier: GPL-3.0-or-later'
missing=0
while IFS= read -r -d '' file; do
    if ! head -n 3 "$file" | grep -qF "$tag"; then
        echo "no licence line: $file"
        missing=1
    fi
done < <(find src progman tests bench tools samples .ci cmake \
              \( -path tests/fuzz/corpus -o -path tests/fuzz/corpus-image \) -prune -o \
              -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' \
                         -o -name '*.py' -o -name '*.cmake' -o -name '*.asm' -o -name '*.rc' \
                         -o -name CMakeLists.txt -o -path '.ci/*' \) -print0)
for file in CMakeLists.txt Makefile; do
    head -n 3 "$file" | grep -qF "$tag" || { echo "no licence line: $file"; missing=1; }
done
[ "$missing" = 0 ] && echo "every source file carries its licence line"
exit "$missing"
