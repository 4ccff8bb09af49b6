#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Extraction and the copy pass side by side with unzip and cp on generated bench
# media, outputs compared with diff -r. Usage: bench/extract_compare.sh [BUILD] [RUNS]
# Writes the hyperfine results and a ratio table to BUILD/bench-extract/.
set -eu
build=${1:-build}
runs=${2:-5}
bin=$build/bench/bench_extract_media
work=$build/bench-extract
[ -x "$bin" ] || { echo "build the target bench_extract_media first" >&2; exit 1; }
mkdir -p "$work"
media=$work/media
if [ ! -f "$media/large/BIG.DAT" ]; then
  rm -rf "$media"
  python3 "$(dirname "$0")/make_bench_media.py" "$media"
fi
for kind in many large; do
  [ -f "$work/$kind.zip" ] || (cd "$media/$kind" && zip -q -r "../../$kind.zip" .)
  [ -f "$work/$kind-stored.zip" ] || (cd "$media/$kind" && zip -q -0 -r "../../$kind-stored.zip" .)
done

out_ref=$work/out-ref
out_vok=$work/out-vok
results=$work/results.txt
: > "$results"

compare() {  # name, reference command, our command, diff options
  local name=$1 ref=$2 ours=$3 diffopts=$4
  hyperfine --style basic --warmup 1 --runs "$runs" \
    --prepare "rm -rf '$out_ref' '$out_vok'; mkdir -p '$out_ref' '$out_vok'" \
    --export-json "$work/$name.json" -n reference "$ref" -n voksetup "$ours" >/dev/null
  rm -rf "$out_ref" "$out_vok"; mkdir -p "$out_ref" "$out_vok"
  eval "$ref"; eval "$ours"
  if diff -r $diffopts "$out_ref" "$out_vok" >/dev/null; then same=identical; else same=DIFFERENT; fi
  python3 - "$work/$name.json" "$name" "$same" >> "$results" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
ref, ours = r['reference'], r['voksetup']
print(f"{sys.argv[2]:<22} reference {ref['mean']:8.3f} s ± {ref['stddev']:.3f}   "
      f"voksetup {ours['mean']:8.3f} s ± {ours['stddev']:.3f}   ratio {ours['mean']/ref['mean']:.2f}   {sys.argv[3]}")
PY
}

for a in many many-stored large large-stored; do
  compare "extract-$a" "unzip -qq -o '$work/$a.zip' -d '$out_ref'" \
    "'$bin' extract '$work/$a.zip' '$out_vok'" ""
done
for kind in many large; do
  compare "copy-$kind" "cp -r '$media/$kind/.' '$out_ref'" \
    "'$bin' copy '$media/$kind' '$out_vok'" "-x UDListLast.txt"
done
cat "$results"
