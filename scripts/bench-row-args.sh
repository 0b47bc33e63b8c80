# Sourced by the row scripts (bench-64.sh, bench-mft.sh, bench-archive.sh):
# their options --runs N, --mib N and --smoke, as the row programs take
# them, in args; any other option (bench.sh passes its own) is ignored.
# build_both TARGET builds a row program in both trees.
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs|--mib) args+=("$1" "$2"); shift ;;
    --smoke) args+=(--runs 1 --mib 0.0625 --smoke) ;;
  esac
  shift
done

build_both() {
  cmake --build --preset wine --target "$1" >/dev/null
  cmake --preset wine64 >/dev/null
  cmake --build --preset wine64 --target "$1" >/dev/null
}
