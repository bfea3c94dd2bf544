#!/usr/bin/env bash
# The browser playground. Installs what is missing (Emscripten, Chromium and
# the test's npm package), builds the WebAssembly module and the page into
# build-web/site, then
#   tools/web.sh [--port N]                 serves it on 127.0.0.1 (Ctrl+C stops)
#   tools/web.sh --test [--sis20x PATH]     runs the browser test against the
#                                           native sis20x (built into
#                                           build-web-native/ unless PATH is given)
#   tools/web.sh --build                    only builds
# The test's screenshot lands in build-web/playground.png (docs/playground.md
# shows a copy of it).
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$SIS_ROOT/tools/deps.sh"

mode=serve
port=8020
sis20x=""
while [ $# -gt 0 ]; do
  case "$1" in
    --test) mode=test ;;
    --build) mode=build ;;
    --port) port="$2"; shift ;;
    --sis20x) sis20x="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift ;;
    *) echo "usage: tools/web.sh [--test [--sis20x PATH] | --build | --port N]" >&2; exit 2 ;;
  esac
  shift
done

web_packages="emscripten chromium nodejs"
command -v npm >/dev/null 2>&1 || web_packages="$web_packages npm"
for p in $web_packages; do
  case " $SIS_PACKAGES " in *" $p "*) ;; *) SIS_PACKAGES="$SIS_PACKAGES $p" ;; esac
done
sis_install_deps

# Debian's Emscripten finds its JavaScript helpers (acorn) among Debian's node
# modules; a Node.js from elsewhere does not look there by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# The test drives the system's Chromium; no browser is ever downloaded.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
jobs="${SIS_JOBS:-$(nproc 2>/dev/null || echo 2)}"

emcmake cmake -S "$SIS_ROOT" -B "$SIS_ROOT/build-web" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$SIS_ROOT/build-web" -j "$jobs"
site="$SIS_ROOT/build-web/site"

case "$mode" in
  build) echo "built $site" ;;
  serve)
    echo "serving with: node web/serve.mjs build-web/site $port"
    exec node "$SIS_ROOT/web/serve.mjs" "$site" "$port"
    ;;
  test)
    if [ -z "$sis20x" ]; then
      cmake -S "$SIS_ROOT" -B "$SIS_ROOT/build-web-native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSIS_BENCHMARKS=OFF >/dev/null
      cmake --build "$SIS_ROOT/build-web-native" -j "$jobs" --target sis20x
      sis20x="$SIS_ROOT/build-web-native/sis20x"
    fi
    if [ ! -d "$SIS_ROOT/web/node_modules/playwright-core" ] ||
       [ "$SIS_ROOT/web/package-lock.json" -nt "$SIS_ROOT/web/node_modules/.package-lock.json" ]; then
      (cd "$SIS_ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
    fi
    node "$SIS_ROOT/web/test/browser_test.mjs" --site "$site" --sis20x "$sis20x" \
      --screenshot "$SIS_ROOT/build-web/playground.png"
    ;;
esac
