#!/usr/bin/env bash
# Installs what is missing, builds the sis20x program (Release, in build/) and
# renders examples/demo.host to demo.png.
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$SIS_ROOT/tools/deps.sh"
sis_install_deps
sis_configure build -DCMAKE_BUILD_TYPE=Release
sis_build build sis20x
"$SIS_ROOT/build/sis20x" run "$SIS_ROOT/examples/demo.host" --png "$SIS_ROOT/demo.png"
echo "wrote $SIS_ROOT/demo.png"
