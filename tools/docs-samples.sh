#!/usr/bin/env bash
# Runs the sample scripts of the docs with the built sis20x and writes what
# each run prints into the doc, so the docs show real output. A sample is a
# fenced block right after a line
#     <!-- sample NAME.host -->
# and what its run prints goes into the fenced block after
#     <!-- output NAME.host -->     (standard output)
#     <!-- errors NAME.host -->     (standard error)
# wherever they stand below the sample. Each sample runs once, as
# `sis20x run NAME.host` in a folder of its own. tests/doc_samples_test.cpp
# runs the samples on both engines and fails while a doc shows anything else.
#
#   tools/docs-samples.sh [DOC.md ...]      default: every docs/*.md with samples
#   SIS20X=path/to/sis20x tools/docs-samples.sh
set -euo pipefail
SIS_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
sis20x="${SIS20X:-$SIS_ROOT/build/sis20x}"
if [ ! -x "$sis20x" ]; then
  echo "docs-samples: no program at $sis20x; build it first (cmake --build build --target sis20x)" >&2
  exit 2
fi
if [ "$#" -eq 0 ]; then
  set -- $(grep -l -- '^<!-- sample ' "$SIS_ROOT"/docs/*.md)
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for doc in "$@"; do
  samples="$work/$(basename "$doc").d"
  mkdir -p "$samples"
  awk -v dir="$samples" -v sis20x="$sis20x" -v doc="$doc" '
    function q(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }
    function fail(message) { printf "%s:%d: %s\n", doc, NR, message > "/dev/stderr"; failed = 1; exit 1 }
    function run(name) {
      if (!(name in written)) fail("no sample " name " above this line")
      if (name in ran) return
      ran[name] = 1
      system("cd " q(dir) " && " q(sis20x) " run " q(name) " > " q(name ".out") " 2> " q(name ".err"))
    }
    function emit(file,   line) {
      while ((getline line < file) > 0) print line
      close(file)
    }
    state == "inside" {
      if ($0 ~ /^```/) { close(target); print; state = "" } else { print > target; print }
      next
    }
    state == "old" {
      if ($0 ~ /^```/) { print; state = "" }
      next
    }
    state == "fence" {
      if ($0 !~ /^```/) fail("a fenced block must follow the line " marker)
      print
      if (kind == "sample") {
        target = dir "/" name
        written[name] = 1
        printf "" > target
        state = "inside"
      } else {
        run(name)
        emit(dir "/" name (kind == "output" ? ".out" : ".err"))
        shown[name, kind] = 1
        state = "old"
      }
      next
    }
    /^<!-- (sample|output|errors) [^ ]+ -->$/ {
      marker = $0; kind = $2; name = $3; print; state = "fence"
      next
    }
    { print }
    END {
      if (failed) exit 1
      if (state != "") fail("the file ends inside a block")
      for (name in written) {
        run(name)
        if (!((name, "output") in shown) && (getline line < (dir "/" name ".out")) > 0)
          printf "%s: %s prints on standard output, but no <!-- output %s --> block shows it\n", doc, name, name > "/dev/stderr"
        if (!((name, "errors") in shown) && (getline line < (dir "/" name ".err")) > 0)
          printf "%s: %s prints on standard error, but no <!-- errors %s --> block shows it\n", doc, name, name > "/dev/stderr"
      }
    }
  ' "$doc" > "$work/new.md"
  if cmp -s "$work/new.md" "$doc"; then
    echo "$doc: up to date"
  else
    cp "$work/new.md" "$doc"
    echo "$doc: output blocks written"
  fi
done
