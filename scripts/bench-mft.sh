#!/usr/bin/env bash
# The decoder MFT beside the filter: zelt_bench_mft of both trees, each in a
# prefix of its own (it registers the module for the source reader), on the
# same input: the filter's (a) column, ProcessInput/ProcessOutput back to
# back and the source reader over our media source (and that reader reading
# the stream undecoded: what the reader and the source cost by themselves).
#   scripts/bench-mft.sh [--runs N] [--mib N] [--smoke]   (after scripts/bench.sh's build)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/bench-row-args.sh
build_both zelt_bench_mft
for tree in build build64; do
  ZELT_WINEPREFIX="$PWD/$tree/mft-bench-prefix" \
    "$tree/wine-run" "$tree/bin/zelt_bench_mft.exe" "${args[@]}" >"$tree/bench-mft.txt"
done
echo
echo "decoder MFT beside the filter's (a) column, stand-in library, MB/s of input, median of the runs"
echo "target: MFT and source reader each >= 0.80 of the filter at every size"
for tree in build build64; do
  awk -v tree="$tree" '$1 == "mft" {
    m = ($3 > 0) ? $4 / $3 : 0; r = ($3 > 0) ? $5 / $3 : 0
    printf "  %-7s %-6s B  filter %6.1f  MFT %6.1f (%.2f: %s)  source reader %6.1f (%.2f: %s;" \
      " undecoded %6.1f)\n", tree == "build" ? "32-bit" : "64-bit", $2, $3, $4, m,
      (m >= 0.80) ? "met" : "not met", $5, r, (r >= 0.80) ? "met" : "not met", $6 }' \
    "$tree/bench-mft.txt"
done
