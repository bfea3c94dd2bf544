#!/usr/bin/env bash
# Where a script's time goes inside the real-mode image on the x86 engine:
# runs the script there with a block profile (SIS_X86_PROFILE) and prints, for
# each routine of the image, the blocks it ran, their share, the share of the
# code bytes run (close to the share of instructions) and how many different
# blocks it ran (each translated once on a fresh CPU). docs/realmode.md,
# "Profiling the image", says how to read it.
#
#   tools/x86-profile.sh SCRIPT [--top N] [-- more options for sis20x run]
#   SIS20X=path/to/sis20x SIS_IMAGE_ELF=path/to/driver16.elf tools/x86-profile.sh SCRIPT
#
# The defaults are the Release build's program and the image it was built
# with: build/sis20x and build/realmode/driver16.elf.
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
sis20x="${SIS20X:-$SIS_ROOT/build/sis20x}"
elf="${SIS_IMAGE_ELF:-$(dirname "$sis20x")/realmode/driver16.elf}"

usage() {
  echo "usage: tools/x86-profile.sh SCRIPT [--top N] [-- more options for sis20x run]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
script="$1"
shift
top=25
while [ $# -gt 0 ]; do
  case "$1" in
    --top)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage
      top="$2"
      shift 2
      ;;
    --)
      shift
      break
      ;;
    *) usage ;;
  esac
done
for f in "$sis20x" "$elf"; do
  if [ ! -e "$f" ]; then
    echo "x86-profile: no $f; build the program first (cmake --build build --target sis20x)" >&2
    exit 2
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The script's own output and errors still show; a failed expectation does
# not stop the profile.
status=0
SIS_X86_PROFILE="$work/blocks.txt" "$sis20x" run "$script" --engine x86 --quiet "$@" || status=$?
if [ ! -s "$work/blocks.txt" ]; then
  echo "x86-profile: the run wrote no profile (exit status $status)" >&2
  exit 2
fi
nm -n -C "$elf" | awk '$2 ~ /^[tTwW]$/' >"$work/symbols.txt"

awk -v top="$top" '
  function hex(s,    v, i) {
    v = 0
    s = tolower(s)
    for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
  }
  FNR == NR {
    n++
    at[n] = hex($1)
    name[n] = substr($0, index($0, $3))
    next
  }
  /^#/ { next }
  $1 == "whole-runs" { whole = $2; next }
  {
    runs = $2; bytes = $3
    if ($1 ~ /^L/) {
      routine = "(outside the image: the host'"'"'s return stub)"
    } else {
      a = hex($1)
      while (k < n && at[k + 1] <= a) k++
      routine = k > 0 ? name[k] : "(before the first routine)"
    }
    blocks[routine] += runs
    code[routine] += runs * bytes
    distinct[routine]++
    total += runs; totalCode += runs * bytes; totalDistinct++
  }
  END {
    printf "%d blocks run (%d different), %d code bytes run", total, totalDistinct, totalCode
    if (whole > 0) printf "; runs done whole stand for %d blocks more", whole
    printf "\n\n%12s %7s %7s %9s  %s\n", "blocks", "share", "bytes", "different", "routine"
    for (r in blocks) order[++m] = r
    # Largest first, by blocks run (a plain insertion sort: a few hundred routines).
    for (i = 2; i <= m; i++) {
      v = order[i]
      for (j = i - 1; j >= 1 && blocks[order[j]] < blocks[v]; j--) order[j + 1] = order[j]
      order[j + 1] = v
    }
    for (i = 1; i <= m && i <= top; i++) {
      r = order[i]
      printf "%12d %6.1f%% %6.1f%% %9d  %s\n", blocks[r], 100 * blocks[r] / total, 100 * code[r] / totalCode, distinct[r], r
    }
    if (m > top) printf "... %d routines more (--top N shows more)\n", m - top
  }
' "$work/symbols.txt" "$work/blocks.txt"
exit "$status"
