#!/usr/bin/env bash
# The 64-bit filter beside the 32-bit one: zelt_bench_row of both trees,
# one after the other, on the same input (the (a) column: the stand-in
# library; in the 64-bit tree through the bridge to its 32-bit host).
#   scripts/bench-64.sh [--runs N] [--mib N] [--smoke]   (after scripts/bench.sh's build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-row-args.sh
build_both zelt_bench_row
build/wine-run build/bin/zelt_bench_row.exe "${args[@]}" >build/bench-row.txt
build64/wine-run build64/bin/zelt_bench_row.exe "${args[@]}" >build64/bench-row.txt
echo
echo "64-bit filter (x64 DLL, library in ZeltVendorHost.exe) beside the 32-bit one, stand-in library"
echo "throughput: MB/s of input, median of the runs; target 64/32 >= 0.80 at every size"
awk 'FNR == NR { a[$1 " " $2] = $0; next }
  $1 == "throughput" { split(a[$1 " " $2], o, " ")
    r = (o[3] > 0) ? $3 / o[3] : 0
    printf "  %-6s B  32-bit %7.1f  64-bit %7.1f  64/32 %.2f (target 0.80: %s)\n",
      $2, o[3], $3, r, (r >= 0.80) ? "met" : "not met" }
  $1 == "handoff" && !told++ {
    print "hand-off: the converter\047s Convert, VD_InputData to its return, p50 / p99 us;"
    print "  target for the bridge at 640 B: p99 < 50 us" }
  $1 == "handoff" { split(a[$1 " " $2], o, " ")
    t = ($2 == 640) ? (($4 < 50) ? "  (target: met)" : "  (target: not met)") : ""
    printf "  %-6s B  hand-off 32-bit %7.1f / %7.1f   64-bit (bridge) %7.1f / %7.1f%s\n",
      $2, o[3], o[4], $3, $4, t }
  $1 == "player" && !shown++ {
    print "player\047s graph (the runtime\047s CLSID_MemoryAllocator in source and sink): MB/s of input,"
    print "  filter / ACM Wrapper of the same build, median of the runs, runs alternated;"
    print "  targets: 32-bit filter >= 1.50 x the 32-bit ACM Wrapper, 64-bit >= 1.00 x the 64-bit one" }
  $1 == "player" { split(a[$1 " " $2], o, " ")
    r32 = (o[4] > 0) ? o[3] / o[4] : 0; r64 = ($4 > 0) ? $3 / $4 : 0
    printf "  %-6s B  32-bit %6.1f / %6.1f = %.2f (%s)   64-bit %6.1f / %6.1f = %.2f (%s)\n",
      $2, o[3], o[4], r32, (r32 >= 1.5) ? "met" : "not met",
      $3, $4, r64, (r64 >= 1.0) ? "met" : "not met" }' build/bench-row.txt build64/bench-row.txt
