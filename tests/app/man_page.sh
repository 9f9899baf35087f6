#!/usr/bin/env bash
# The manual page renders and names every command keyword.
set -euo pipefail
page="$(cd "$(dirname "$0")/../.." && pwd)/docs/pixmill.1"
rendered="$(MANWIDTH=100 man -l "$page" 2>&1)" || { echo "man failed: $rendered"; exit 1; }
missing=0
for keyword in load save run gray quant-unif quant-pop quant-med dither-thresh dither-rand \
    dither-order dither-fs dither-bright dither-cluster filter-box filter-bartlett filter-gauss \
    filter-edge filter-enhance half double scale comp-over comp-in comp-out comp-atop comp-xor \
    diff blue-screen rotate; do
  if ! grep -qE "^ +$keyword( |$)" <<<"$rendered"; then
    echo "manual page does not describe: $keyword"
    missing=1
  fi
done
for section in NAME SYNOPSIS DESCRIPTION COMMANDS SCRIPTS "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^$section" <<<"$rendered" || { echo "manual page lacks section $section"; missing=1; }
done
exit $missing
