# What the shell-script tests share; sourced, not run.

# Failures are counted in $failures; a script ends with exit $((failures > 0)).
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() { [ "$1" = "$2" ] || fail "$3: got [$1], want [$2]"; }
expect_match() { [[ "$1" =~ $2 ]] || fail "$3: [$1] does not match [$2]"; }

le32() {
  printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"
}
# vendor_file PATH BYTES [CLAIMED]: 16 kHz vendor stream of BYTES codes whose
# data chunk claims CLAIMED bytes (default BYTES); the RIFF size is the file's.
vendor_file() {
  local n=$2 claimed=${3:-$2}
  mkdir -p "$(dirname "$1")"
  {
    printf 'RIFF'; le32 $((4 + 8 + 18 + 8 + n + n % 2)); printf 'WAVEfmt '; le32 18
    printf '\x68\x6b\x01\x00\x80\x3e\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00\x00\x00'
    printf 'data'; le32 "$claimed"
    head -c "$n" /dev/urandom
    [ $((n % 2)) -eq 0 ] || printf '\x00'
  } >"$1"
}
