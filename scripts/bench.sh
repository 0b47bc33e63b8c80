#!/usr/bin/env bash
# Set-up, build and the benchmark tables: scripts/bench.sh [zelt_bench args...]
#   --runs N     runs per cell (default 5)      --mib N     input MiB per run (default 4)
#   --steady N   samples of the steady-state runs (default 100000)
#   --smoke      a few hundred samples only (what CTest's bench.smoke runs)
#   --archive    only the archive decode tables (zeltdec on a folder, --jobs 1 to 8;
#                then both trees' zeltdec side by side)
# Takes a few minutes; run it on an otherwise idle machine for figures worth quoting.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset wine >/dev/null
cmake --build --preset wine --target zelt_bench_sync
build/wine-run build/bin/zelt_bench.exe "$@"
[[ " $* " == *" --archive "* ]] || scripts/bench-64.sh "$@"
[[ " $* " == *" --archive "* ]] || scripts/bench-mft.sh "$@"
scripts/bench-archive.sh "$@"
# zeltdec's memory against the input's length (not in the smoke run)
[[ " $* " == *" --smoke "* ]] || { echo; scripts/bench-memory.sh; }
