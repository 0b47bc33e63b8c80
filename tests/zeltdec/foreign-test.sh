#!/usr/bin/env bash
# scripts/zeltdec on the files people have: WAVE files made here by ffmpeg
# and sox (mu-law, re-labelled with tag 0x6B68), to files and to pipes, RF64
# and extensible, cut short; standard input and output; an output over its
# input; Ctrl+C in a single decode; a 1 GB input in bounded memory; RF64
# past the RIFF limit (made small here). The oracle for the PCM is sox's own
# G.711 expansion of the same bytes; sox or ffprobe reads each header back.
#   foreign-test.sh ZELTDEC_SCRIPT   (ZELT_BUILD_DIR: the build tree)
set -uo pipefail
zeltdec="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() { [ "$1" = "$2" ] || fail "$3: got [$1], want [$2]"; }
expect_match() { [[ "$1" =~ $2 ]] || fail "$3: [$1] does not match [$2]"; }
# Bounded: a hang becomes a failure.
run() { timeout 120 "$zeltdec" "$@" >out.txt 2>err.txt; echo $?; }

# relabel FILE: the mu-law tag 7 (or an extensible sub-format of tag 7)
# becomes 0x6B68 in the first fmt chunk.
relabel() {
  local at tag
  at=$(grep -obUa 'fmt ' "$1" | head -n 1 | cut -d: -f1)
  tag=$(od -An -tu2 -j $((at + 8)) -N2 "$1" | tr -d ' ')
  [ "$tag" = 65534 ] && at=$((at + 24))    # WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
  [ "$tag" = 7 ] || [ "$tag" = 65534 ] || { fail "relabel $1: tag $tag"; return; }
  printf '\x68\x6b' | dd of="$1" bs=1 seek=$((at + 8)) conv=notrunc status=none
}
pcm() { sox "$1" -t s16 -e signed-integer -L - 2>/dev/null | md5sum | cut -d' ' -f1; }
# The G.711 expansion, by sox, of the mu-law file before its re-labelling.
expansion() { sox "$1" -t s16 -e signed-integer -L - | md5sum | cut -d' ' -f1; }

# --- Foreign headers ---------------------------------------------------------------
sox -n -r 16000 -c 1 -b 16 sine16k.wav synth 1.5 sine 440 2>/dev/null
sox -n -r 8000 -c 2 -b 16 sine8k2.wav synth 3 sine 300 2>/dev/null
# name | seconds | command writing mu-law to $out
cases=(
  "ffmpeg-file|1.5|ffmpeg -v error -y -i sine16k.wav -c:a pcm_mulaw -bitexact \$out"
  "ffmpeg-pipe|1.5|ffmpeg -v error -i sine16k.wav -c:a pcm_mulaw -bitexact -f wav - | cat >\$out"
  "ffmpeg-8k-stereo|3|ffmpeg -v error -y -i sine8k2.wav -c:a pcm_mulaw -bitexact \$out"
  "ffmpeg-rf64|3|ffmpeg -v error -y -i sine8k2.wav -c:a pcm_mulaw -bitexact -rf64 always \$out"
  "ffmpeg-extensible|3|ffmpeg -v error -y -i sine8k2.wav -ac 4 -c:a pcm_mulaw -bitexact \$out"
  "sox-file|1.5|sox sine16k.wav -e u-law \$out"
  "sox-8k-stereo|3|sox sine8k2.wav -e u-law \$out"
  "sox-pipe|1.5|sox sine16k.wav -t s16 - | sox -t s16 -r 16000 -c 1 - -e u-law -t wav - | cat >\$out"
)
mkdir -p foreign
for c in "${cases[@]}"; do
  name=${c%%|*}
  out="foreign/$name.ulaw.wav"
  rest=${c#*|}
  seconds=${rest%%|*}
  eval "${rest#*|}" 2>/dev/null || { fail "$name: cannot make it"; continue; }
  oracle=$(expansion "$out")
  relabel "$out"
  expect_eq "$(run decode "$out" "$name.wav")" 0 "$name: exit ($(cat err.txt))"
  expect_eq "$(soxi -p "$name.wav")" 16 "$name: bits"
  expect_eq "$(soxi -e "$name.wav")" "Signed Integer PCM" "$name: encoding"
  expect_eq "$(soxi -D "$name.wav")" "$(printf '%.6f' "$seconds")" "$name: duration"
  expect_match "$(cat out.txt)" "input $(printf '%.3f' "$seconds") s, .* = $(printf '%.3f' "$seconds") s of " "$name: summary"
  expect_eq "$(pcm "$name.wav")" "$oracle" "$name: PCM"
done
# The tree as a folder: the extensible vendor files count as vendor streams.
expect_eq "$(run decode -o folder foreign)" 0 "folder: exit ($(cat err.txt))"
expect_eq "$(head -n 1 out.txt)" "foreign: ${#cases[@]} vendor streams, 0 other files skipped" "folder: line"
expect_eq "$(cd folder && ls | sort | tr '\n' ' ')" \
  "$(for c in "${cases[@]}"; do echo "${c%%|*}.ulaw.wav"; done | sort | tr '\n' ' ')" "folder: outputs"

# --- Cut short ----------------------------------------------------------------------
cp foreign/ffmpeg-file.ulaw.wav whole.vnd
size=$(stat -c %s whole.vnd)
head -c $((size - 5000)) whole.vnd >cut.vnd
expect_eq "$(run decode cut.vnd cut.wav)" 0 "cut short: exit"
expect_eq "$(cat err.txt | grep truncated)" "zeltdec: cut.vnd: truncated: decoded 19000 of 24000 bytes" "cut short: message"
expect_eq "$(sox cut.wav -t s16 - 2>/dev/null | md5sum)" "$(sox ffmpeg-file.wav -t s16 - | head -c 38000 | md5sum)" "cut short: PCM"
expect_eq "$(run decode --strict cut.vnd strict.wav)" 3 "cut short, --strict: exit"
expect_eq "$(cat err.txt)" "zeltdec: cut.vnd: truncated: chunk 'data' claims 24000 bytes, 19000 remain" "--strict: message"
[ -e strict.wav ] && fail "--strict: an output was written"

# --- Standard input and output ----------------------------------------------------
expect_eq "$(cat whole.vnd | timeout 60 "$zeltdec" decode - - 2>err.txt | cat >piped.wav; echo $?)" 0 "- -: exit"
expect_eq "$(od -An -tx1 -j4 -N4 piped.wav | tr -d ' ')" ffffffff "- -: streamed RIFF size"
expect_match "$(cat err.txt)" 'decoded -: input 1\.500 s, .* -> -$' "- -: summary on stderr"
expect_eq "$(pcm piped.wav)" "$(pcm ffmpeg-file.wav)" "- -: PCM"
# Standard output that is a file gets the real sizes (RF64 past the limit).
expect_eq "$(timeout 60 "$zeltdec" decode - - <whole.vnd >tofile.wav 2>err.txt; echo $?)" 0 "- >file: exit"
expect_eq "$(od -An -tu4 -j4 -N4 tofile.wav | tr -d ' ')" $(($(stat -c %s tofile.wav) - 8)) "- >file: RIFF size"
expect_eq "$(soxi -D tofile.wav)" 1.500000 "- >file: duration"
expect_eq "$(pcm tofile.wav)" "$(pcm ffmpeg-file.wav)" "- >file: PCM"
expect_eq "$(ZELTDEC_RIFF_LIMIT=60000 timeout 60 "$zeltdec" decode foreign/sox-8k-stereo.ulaw.wav - \
  >rf64out.wav 2>err.txt; echo $?)" 0 "- >file, RF64: exit ($(cat err.txt))"
expect_eq "$(head -c 4 rf64out.wav)" RF64 "- >file, RF64: header"
expect_eq "$(ffprobe -v error -show_entries stream=duration -of csv=p=0 rf64out.wav)" 3.000000 \
  "- >file, RF64: read back"
# Appended to (>>), it cannot be gone back over: streamed, after what was there.
printf 'hello\n' >appended.wav
expect_eq "$(timeout 60 "$zeltdec" decode - - <whole.vnd >>appended.wav 2>err.txt; echo $?)" 0 "- >>file: exit"
expect_eq "$(head -c 10 appended.wav | od -An -tx1 | tr -d ' ')" 68656c6c6f0a52494646 "- >>file: kept, then RIFF"
tail -c +7 appended.wav >appended-wave.wav
expect_eq "$(od -An -tx1 -j4 -N4 appended-wave.wav | tr -d ' ')" ffffffff "- >>file: streamed RIFF size"
expect_eq "$(pcm appended-wave.wav)" "$(pcm ffmpeg-file.wav)" "- >>file: PCM"
expect_eq "$(cat cut.vnd | run decode - fromstdin.wav)" 0 "stdin cut short: exit"
expect_match "$(cat err.txt)" 'truncated: decoded 19000 of 24000 bytes' "stdin cut short: message"
expect_eq "$(run decode - - <whole.vnd >/dev/null; echo)" "" ""
ls | grep -qx -- - && fail "a file named - was made"

# --- Outputs over inputs ---------------------------------------------------------------
cp whole.vnd keep.vnd
ln -s keep.vnd link.wav
ln keep.vnd hard.wav
for args in "decode keep.vnd keep.vnd" "decode keep.vnd link.wav" "decode keep.vnd hard.wav" \
  "encode sine16k.wav sine16k.wav" "decode - keep.vnd"; do
  expect_eq "$(run $args <keep.vnd)" 4 "$args: exit"
  expect_match "$(cat err.txt)" 'is the input' "$args: message"
done
cmp -s keep.vnd whole.vnd || fail "an output replaced its input"
expect_eq "$(soxi -D sine16k.wav)" 1.500000 "encode X X: input unchanged"

# --- Ctrl+C and SIGTERM in a single decode ----------------------------------------------
python_free_vendor() {   # vendor_file PATH BYTES: sparse vendor stream, 16 kHz
  local n=$2
  { printf 'RIFF'; printf "$(printf '\\x%02x' $(((n + 38) & 255)) $(((n + 38) >> 8 & 255)) $(((n + 38) >> 16 & 255)) $(((n + 38) >> 24 & 255)))"
    printf 'WAVEfmt \x12\x00\x00\x00\x68\x6b\x01\x00\x80\x3e\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00\x00\x00data'
    printf "$(printf '\\x%02x' $((n & 255)) $((n >> 8 & 255)) $((n >> 16 & 255)) $((n >> 24 & 255)))"; } >"$1"
  truncate -s $((46 + n)) "$1"
}
python_free_vendor long.vnd 200000000
for sig in INT TERM; do
  # --foreground: the signal goes to the launcher alone, not to its whole group
  timeout --foreground 120 "$zeltdec" decode long.vnd "stopped-$sig.wav" >out.txt 2>err.txt &
  pid=$!
  for _ in $(seq 400); do ls | grep -q '^zdc.*\.tmp$' && break; sleep 0.05; done
  sleep 0.5
  kill -$sig $pid
  wait $pid
  expect_eq $? 130 "SIG$sig: exit"
  expect_eq "$(cat err.txt)" "zeltdec: interrupted" "SIG$sig: message"
  [ -e "stopped-$sig.wav" ] && fail "SIG$sig: an output was left"
  sleep 0.3
  ls | grep -q '^zdc' && fail "SIG$sig: a temporary file was left: $(ls)"
done

# --- Any length in bounded memory; RF64 past the limit ------------------------------------
python_free_vendor huge.vnd 1000000000
peak=$( { /usr/bin/time -f '%M' timeout 300 "$zeltdec" decode --sample-ms 1000 huge.vnd - 2>&1 >&3 | tail -n 1; } 3> >(wc -c >huge.count) )
sleep 0.5
expect_eq "$(cat huge.count)" $((2000000000 + 44)) "1 GB: output bytes"
[ "$peak" -lt 150000 ] || fail "1 GB: peak memory ${peak} KB (bound 150000 KB)"
rm -f huge.vnd
expect_eq "$(ZELTDEC_RIFF_LIMIT=60000 run decode foreign/sox-8k-stereo.ulaw.wav rf64.wav)" 0 "RF64: exit"
expect_eq "$(head -c 4 rf64.wav)" RF64 "RF64: header"
expect_eq "$(ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 rf64.wav)" \
  "pcm_s16le,3.000000" "RF64: read back"
expect_eq "$(ffmpeg -v error -i rf64.wav -f s16le - | md5sum | cut -d' ' -f1)" "$(pcm sox-8k-stereo.wav)" "RF64: PCM"
expect_eq "$(ZELTDEC_RIFF_LIMIT=60000 run decode rf64.wav again.wav)" 3 "RF64 read back by zeltdec: exit"
expect_match "$(cat err.txt)" 'format tag 0x0001 is not a vendor stream' "RF64 read back by zeltdec: message"

[ $failures -eq 0 ] && echo "foreign-test: all passed (1 GB decoded in ${peak} KB at peak)"
exit $((failures > 0))
