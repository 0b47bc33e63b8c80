#!/usr/bin/env bash
# The main job, from a fresh machine: set-up, build, a test signal made with
# sox, encoded to a vendor stream with `zeltdec encode`, decoded through the
# DirectShow graph with `zeltdec decode`, checked against the G.711
# expansion of the encoded bytes, and pictured. Everything lands in
# build/demo/. Exit status 0 only when the decoded PCM is that expansion.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh sox
cmake --preset wine >/dev/null
cmake --build --preset wine

demo=build/demo
mkdir -p "$demo"
say() { echo "demo: $*"; }

# 4 s, 16 kHz mono 16-bit: a sweep from 100 Hz to 7 kHz over a 440 Hz tone.
sox -n -r 16000 -c 1 -b 16 -e signed "$demo/input.wav" synth 4 sine 100:7000 sine mix 440 gain -3

scripts/zeltdec encode "$demo/input.wav" "$demo/input.vendor.wav"
scripts/zeltdec decode "$demo/input.vendor.wav" "$demo/decoded.wav"

# The body of the first chunk called $2 in RIFF file $1, written to $3.
chunk_body() {
  local file=$1 want=$2 out=$3 off=12 id size total
  total=$(stat -c %s "$file")
  while [ $((off + 8)) -le "$total" ]; do
    id=$(dd if="$file" bs=1 skip="$off" count=4 2>/dev/null)
    size=$(od -An -tu4 -j $((off + 4)) -N4 "$file" | tr -d ' ')
    if [ "$id" = "$want" ]; then
      tail -c +$((off + 9)) "$file" | head -c "$size" >"$out"
      return 0
    fi
    off=$((off + 8 + size + size % 2))
  done
  echo "demo: no '$want' chunk in $file" >&2
  return 1
}

# The oracle, independent of this project: sox expands the mu-law bytes.
# Its table is the standard one (0x00 -> -32124, 0x80 -> 32124, 0xFF -> 0).
ends=$(printf '\x00\x80\xff' | sox -t ul -r 16000 -c 1 - -t raw -e signed -b 16 -L - | od -An -td2 | xargs)
[ "$ends" = "-32124 32124 0" ] || { say "sox's mu-law expansion is not the standard one ($ends)"; exit 1; }
chunk_body "$demo/input.vendor.wav" data "$demo/encoded.ul"
chunk_body "$demo/decoded.wav" data "$demo/decoded.pcm"
sox -t ul -r 16000 -c 1 "$demo/encoded.ul" -t raw -e signed -b 16 -L "$demo/expansion.pcm"

sox "$demo/input.wav" -n spectrogram -o "$demo/input.png" -t "input.wav: test signal"
sox "$demo/decoded.wav" -n spectrogram -o "$demo/decoded.png" -t "decoded.wav: through ZeltAudioDecoder"

codes=$(stat -c %s "$demo/encoded.ul")
got=$(($(stat -c %s "$demo/decoded.pcm") / 2))
say "input:    $demo/input.wav ($codes samples, 16000 Hz mono 16-bit PCM)"
say "encoded:  $demo/input.vendor.wav ($codes bytes of vendor stream, tag 0x6B68)"
say "decoded:  $demo/decoded.wav ($got samples; $(sox --i -d "$demo/decoded.wav"))"
say "pictures: $demo/input.png $demo/decoded.png"
if cmp -s "$demo/decoded.pcm" "$demo/expansion.pcm"; then
  say "result:   the decoded PCM equals the G.711 expansion of all $codes encoded bytes"
elif [ "$got" -lt "$codes" ] && cmp -s -n $((2 * got)) "$demo/decoded.pcm" "$demo/expansion.pcm"; then
  say "result:   the first $got samples equal the G.711 expansion; the last $((codes - got)) of $codes never came out of the filter"
  exit 1
else
  first=$(cmp "$demo/decoded.pcm" "$demo/expansion.pcm" 2>/dev/null | awk '{print $5}' | tr -d ,)
  say "result:   the decoded PCM differs from the G.711 expansion (first at byte ${first:-?}; $got decoded samples for $codes encoded bytes)"
  exit 1
fi
