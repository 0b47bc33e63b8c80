#!/usr/bin/env bash
# Peak memory of zeltdec decode against the input's length: sparse vendor
# streams of 10 MB, 100 MB and 1 GB (16 kHz, 1 s samples) decoded to a pipe,
# the process's peak resident size as GNU time reports it (Wine included).
#   scripts/bench-memory.sh [MB...]   (default: 10 100 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
le32() { printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
echo "zeltdec decode: peak memory against input length (decode --sample-ms 1000 IN - > pipe)"
printf '%-10s | %-14s | %-10s | %s\n' "input" "peak RSS" "seconds" "output bytes"
for mb in "${@:-10 100 1000}"; do
  for n in $mb; do
    bytes=$((n * 1000000))
    { printf 'RIFF'; le32 $((bytes + 38)); printf 'WAVEfmt '; le32 18
      printf '\x68\x6b\x01\x00\x80\x3e\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00\x00\x00data'; le32 "$bytes"; } >"$work/in.vnd"
    truncate -s $((46 + bytes)) "$work/in.vnd"
    stats=$( { /usr/bin/time -f '%M %e' scripts/zeltdec decode --sample-ms 1000 "$work/in.vnd" - 2>&1 >&3 | tail -n 1; } 3> >(wc -c >"$work/count") )
    sleep 0.2
    printf '%-10s | %-14s | %-10s | %s\n' "$n MB" "$(( ${stats% *} / 1024 )) MiB" "${stats#* }" "$(cat "$work/count")"
  done
done
