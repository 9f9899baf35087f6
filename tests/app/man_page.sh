#!/usr/bin/env bash
# The manual page renders without a single troff warning, names every command keyword, and its
# examples, copied out of the rendered page as a reader would, are the right shell text and run.
set -euo pipefail
binary="$(realpath "$1")"
page="$(cd "$(dirname "$0")/../.." && pwd)/docs/pixmill.1"
export LC_ALL=C.UTF-8 MANWIDTH=100
failed=0

# A warning is a fault: a source line that starts with "." is read as a macro and vanishes, an
# unescaped backslash becomes an escape sequence.
warnings="$(groff -ww -man -z "$page" 2>&1)" || { echo "groff failed: $warnings"; exit 1; }
[ -z "$warnings" ] || { echo "groff warns: $warnings"; failed=1; }
warnings="$(man --warnings -l "$page" 2>&1 >/dev/null)" || { echo "man failed: $warnings"; exit 1; }
[ -z "$warnings" ] || { echo "man warns: $warnings"; failed=1; }

rendered="$(man -l "$page" 2>/dev/null)"
for keyword in load save run gray quant-unif quant-pop quant-med dither-thresh dither-rand \
    dither-order dither-fs dither-bright dither-cluster filter-box filter-bartlett filter-gauss \
    filter-edge filter-enhance half double scale comp-over comp-in comp-out comp-atop comp-xor \
    diff blue-screen rotate resize crop turn flip mirror place; do
  if ! grep -qE "^ +$keyword( |$)" <<<"$rendered"; then
    echo "manual page does not describe: $keyword"
    failed=1
  fi
done
for section in NAME SYNOPSIS DESCRIPTION COMMANDS SCRIPTS "EXIT STATUS" FILES EXAMPLES; do
  grep -q "^$section" <<<"$rendered" || { echo "manual page lacks section $section"; failed=1; }
done

# The examples are the indented blocks of the EXAMPLES section; each is written to its own
# file, its common indentation removed, as copying it from the terminal gives it.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed -n '/^EXAMPLES/,/^[^ ]/p' <<<"$rendered" | sed '1d;$d' | awk -v dir="$work" '
  /^              / { if (!open) { count++; open = 1 } print substr($0, 15) > (dir "/example" count); next }
  { open = 0 }'
blocks=$(ls "$work" | grep -c '^example' || true)
[ "$blocks" = 4 ] || { echo "expected 4 examples in the manual page, found $blocks"; exit 1; }

expected_batch='echo half >half.pix
pixmill -batch half.pix -out small/%s.png *.jpg'
if [ "$(cat "$work/example4")" != "$expected_batch" ]; then
  echo "the batch example reads, copied from the page:"
  cat "$work/example4"
  failed=1
fi
LC_ALL=C grep -n '[^ -~]' "$work"/example* && { echo "an example holds characters a shell would not take"; failed=1; }

# Run the examples in a directory of their own, with the program on PATH as pixmill.
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir "$work/run" "$work/bin"
# On PATH, a launcher that starts the program (in a cross build through the emulator ctest names).
program="$work/bin/pixmill"
printf '#!/bin/sh\nexec %s %q "$@"\n' "${PIXMILL_EMULATOR:-}" "$binary" >"$program" && chmod +x "$program"
cp "$root/samples/sample.tga" "$work/run/photo.tga"
cp "$root"/samples/photos/*.jpg "$work/run/"
cp "$work/example1" "$work/run/make-dithered.pix"
said="$(cd "$work/run" && PATH="$work/bin:$PATH" bash "$work/example2" 2>&1)" || said="$said (status $?)"
[ -z "$said" ] || { echo "the headless example said: $said"; failed=1; }
[ -s "$work/run/photo-dithered.tga" ] || { echo "the headless example wrote no photo-dithered.tga"; failed=1; }
said="$(cd "$work/run" && PATH="$work/bin:$PATH" bash "$work/example4" 2>&1)" || said="$said (status $?)"
jpegs=$(ls "$root"/samples/photos/*.jpg | wc -l)
[ "$said" = "$jpegs pictures: $jpegs written, 0 failed, 0 skipped" ] || { echo "the batch example said: $said"; failed=1; }
for photo in "$root"/samples/photos/*.jpg; do
  name="$(basename "$photo" .jpg)"
  [ "$(head -c 8 "$work/run/small/$name.png" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    { echo "the batch example made no PNG of $name.jpg"; failed=1; }
done
# The photo example, in a directory of its own, on a sample photo with a blank in its name and
# a logo made from the sample.
mkdir "$work/photo"
cp "$root/samples/photos/turned.jpg" "$work/photo/holiday photo.jpg"
printf 'load %s\nresize 200\nsave %s\n' "$root/samples/sample.tga" "$work/photo/logo.png" >"$work/logo.pix"
cp "$work/example3" "$work/photo/photo.pix"
printf 'load "holiday photo small.jpg"\nsave small-photo.tga\n' >"$work/photo/check.pix"
said="$(cd "$work/photo" && "$program" -headless "$work/logo.pix" && PATH="$work/bin:$PATH" pixmill -headless photo.pix &&
  "$program" -headless check.pix 2>&1)" || said="$said (status $?)"
[ -z "$said" ] || { echo "the photo example said: $said"; failed=1; }
[ "$(od -An -tu2 -j12 -N2 "$work/photo/small-photo.tga" 2>/dev/null | tr -d ' ')" = 1200 ] ||
  { echo "the photo example did not save a picture 1200 pixels wide"; failed=1; }
exit $failed
