#!/usr/bin/env bash
# The archive decode of the 64-bit zeltdec beside the 32-bit one: each
# tree's zelt_bench_row --archive, one after the other, on folders of the
# same files (zeltdec.exe decode -o OUT --overwrite --jobs N IN, a process
# per run, 64 files of 4 s).
#   scripts/bench-archive.sh [--runs N] [--smoke]   (after scripts/bench.sh's build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-row-args.sh
build_both zelt_bench_row
build/wine-run build/bin/zelt_bench_row.exe --archive "${args[@]}" >build/bench-archive.txt
build64/wine-run build64/bin/zelt_bench_row.exe --archive "${args[@]}" >build64/bench-archive.txt
echo
echo "archive decode, 32-bit and 64-bit zeltdec: files/s over the whole command (Wine's process"
echo "start included) and over zeltdec's own time, median of the runs"
echo "targets: 32-bit --jobs 1 >= 39.6 files/s (twice 19.8 before the drain's rule) and --jobs 8"
echo "  >= 150 (command); 64-bit --jobs 8 >= 5 x its --jobs 1;"
echo "  64-bit --jobs 1 >= 0.80 x the 32-bit one"
awk 'FNR == NR { a[$2] = $0; next }
  $1 == "archive" { split(a[$2], o, " "); c32[$2] = o[3]; c64[$2] = $3
    printf "  --jobs %-2s 32-bit %6.1f (own %6.1f)   64-bit %6.1f (own %6.1f)   64/32 %.2f\n",
      $2, o[3], o[4], $3, $4, (o[3] > 0) ? $3 / o[3] : 0 }
  END { s = (c64[1] > 0) ? c64[8] / c64[1] : 0; r = (c32[1] > 0) ? c64[1] / c32[1] : 0
    printf "  32-bit --jobs 1: %s, --jobs 8: %s; 64-bit --jobs 8 / --jobs 1 %.2f: %s; 64/32 at --jobs 1 %.2f: %s\n",
      (c32[1] >= 39.6) ? "met" : "not met", (c32[8] >= 150) ? "met" : "not met", s, (s >= 5) ? "met" : "not met",
      r, (r >= 0.8) ? "met" : "not met" }' build/bench-archive.txt build64/bench-archive.txt
