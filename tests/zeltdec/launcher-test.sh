#!/usr/bin/env bash
# scripts/zeltdec from a Linux shell: messages name files as they were typed
# (relative, absolute, with spaces, a folder with a trailing slash), never
# as Z:\...; Ctrl+C (SIGINT) stops an archive job cleanly.
# With "registered" (run in a fresh prefix by fresh-prefix-run --host): the
# filter registered, a decode through it says nothing on stderr (no audio
# driver's probing).
#   launcher-test.sh ZELTDEC_SCRIPT [registered]   (ZELT_BUILD_DIR: the build tree)
set -uo pipefail
zeltdec="$(realpath "$1")"
. "$(dirname "$(realpath "$0")")/../support/shell-test.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Bounded: a hang becomes a failure.
run() { timeout 60 "$zeltdec" "$@" >out.txt 2>err.txt; echo $?; }

if [ "${2:-}" = registered ]; then
  vendor_file a.vnd 16000
  expect_eq "$(run register)" 0 "register: exit ($(cat err.txt))"
  expect_eq "$(run decode a.vnd a.wav)" 0 "registered decode: exit"
  expect_match "$(cat out.txt)" '\(registered filter\) -> a\.wav' "registered decode: summary"
  expect_eq "$(cat err.txt)" "" "registered decode: stderr"
  [ $failures -eq 0 ] && echo "launcher-test registered: all passed"
  exit $((failures > 0))
fi

# --- decode IN OUT ------------------------------------------------------------
vendor_file "in dir/a.vnd" 16000
expect_eq "$(run decode "in dir/a.vnd" out.wav)" 0 "relative decode: exit"
expect_match "$(cat out.txt)" '^decoded in dir/a\.vnd: input 1\.000 s, .* -> out\.wav$' "relative decode: summary"

expect_eq "$(run decode "$work/missing.vnd" out.wav)" 3 "missing input: exit"
expect_match "$(cat err.txt)" "^zeltdec: cannot open $work/missing\\.vnd: .+$" "missing input: message"

expect_eq "$(run encode "in dir/a.vnd" "no such dir/x.vnd")" 3 "encode of a vendor stream: exit"
expect_match "$(cat err.txt)" '^zeltdec: in dir/a\.vnd: needs 16000 Hz mono' "encode: message"

# --- decode -o OUTDIR IN... ---------------------------------------------------
vendor_file tree/a.vnd 8000
vendor_file tree/cam/cut.wav 3000 4000
expect_eq "$(run decode -o "out dir" --jobs 2 tree/ "$work/missing.vnd")" 3 "archive: exit"
expect_eq "$(head -n 1 out.txt)" "tree/: 2 vendor streams, 0 other files skipped" "archive: folder line"
expect_match "$(tail -n 1 out.txt)" '^decoded 2 of 3 files \(0 already complete, 1 of 3 failed\): .* -> out dir$' \
  "archive: summary"
expect_eq "$(sort err.txt | head -n 1 | cut -d: -f1-2)" "zeltdec: cannot open $work/missing.vnd" "archive: missing"
expect_eq "$(sort err.txt | tail -n 1)" \
  "zeltdec: tree/cam/cut.wav: truncated: decoded 3000 of 4000 bytes" "archive: cut short"
[ -f "out dir/a.wav" ] || fail "archive: out dir/a.wav missing"
if grep -q 'Z:' out.txt err.txt; then fail "a Windows path in the output: $(cat out.txt err.txt)"; fi

# --- Ctrl+C -----------------------------------------------------------------------
for i in $(seq 10 39); do vendor_file "big/f$i.vnd" 480000; done
timeout 60 "$zeltdec" decode -o stopped --jobs 2 big >out.txt 2>err.txt &
pid=$!
for _ in $(seq 600); do
  [ -n "$(ls stopped 2>/dev/null | grep '\.wav$')" ] && break
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
expect_eq $? 130 "Ctrl+C: exit"
expect_match "$(tail -n 1 out.txt)" '^interrupted: decoded [0-9]+ of 30 files \(0 already complete, 0 of 30 failed, [0-9]+ files? not done\): ' \
  "Ctrl+C: summary"
expect_eq "$(cat err.txt)" "" "Ctrl+C: stderr"
done_files=$(ls stopped | grep -c '\.wav$')
[ "$done_files" -lt 30 ] || fail "Ctrl+C: the job had ended before the interrupt"
expect_eq "$(ls stopped | grep -vc '\.wav$')" 0 "Ctrl+C: files other than outputs: $(ls stopped)"
for f in stopped/*.wav; do
  expect_eq "$(stat -c %s "$f")" $((44 + 960000)) "Ctrl+C: size of $f"
done

[ $failures -eq 0 ] && echo "launcher-test: all passed ($done_files of 30 decoded before the interrupt)"
exit $((failures > 0))
