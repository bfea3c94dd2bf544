#!/usr/bin/env bash
# Renders every examples/NAME.host to docs/images/examples/NAME.png with the
# built sis20x, the pictures docs/examples.md shows. Run it after changing an
# example or anything that draws; tests/example_pictures_test.cpp fails while a
# committed picture differs from what its example renders.
#
#   tools/render-examples.sh            uses build/sis20x
#   SIS20X=path/to/sis20x tools/render-examples.sh
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
sis20x="${SIS20X:-$SIS_ROOT/build/sis20x}"
if [ ! -x "$sis20x" ]; then
  echo "render-examples: no program at $sis20x; build it first (cmake --build build --target sis20x)" >&2
  exit 2
fi
pictures="$SIS_ROOT/docs/images/examples"
mkdir -p "$pictures"
# The examples run from the repository's folder, as the docs show them.
cd "$SIS_ROOT"
for script in examples/*.host; do
  name="$(basename "$script" .host)"
  "$sis20x" run "$script" --quiet --png "$pictures/$name.png"
  echo "docs/images/examples/$name.png"
done
# A picture whose example is gone would never be checked again.
for picture in "$pictures"/*.png; do
  name="$(basename "$picture" .png)"
  if [ ! -e "examples/$name.host" ]; then
    rm "$picture"
    echo "removed docs/images/examples/$name.png (no such example)"
  fi
done
