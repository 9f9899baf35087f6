#!/usr/bin/env bash
# Which build this is shows in what the program links: the build without the window links no
# toolkit and no X library, and says so when asked for the window; the build with the window
# links the toolkit (so that this check sees a library when one is there) and, finding no display,
# says how to run without one.  Either way -headless and -batch run with no display to open.
# Usage: linked_libraries.sh PIXMILL window|headless
# In a cross build PIXMILL_EMULATOR holds the emulator's command line, which runs the program.
set -euo pipefail
binary="$(realpath "$1")"
kind="$2"
program=(${PIXMILL_EMULATOR:-} "$binary")
failed=0

if [ -n "${PIXMILL_EMULATOR:-}" ]; then
  # ldd runs only this processor's loader: the loader the program names lists them instead,
  # under the emulator, as ldd has it do.
  loader="$(readelf -l "$binary" | sed -n 's/.*program interpreter: \(.*\)]$/\1/p')"
  libraries="$(${PIXMILL_EMULATOR} "$loader" --list "$binary")"
else
  libraries="$(ldd "$binary")"
fi
display_libraries="$(grep -Eo 'lib(fltk[a-z_]*|X[A-Za-z0-9]*|xcb[a-z0-9-]*|GL|GLX)\.so[^ ]*' <<<"$libraries" | sort -u || true)"
case "$kind" in
  headless)
    if [ -n "$display_libraries" ]; then
      echo "the build without the window links: $display_libraries"
      failed=1
    fi
    status=0
    err="$(env -u DISPLAY "${program[@]}" 2>&1 >/dev/null)" || status=$?
    if [ "$status" != 2 ] || ! grep -q 'built without its window' <<<"$err"; then
      echo "asked for the window, the build without it answered status $status: $err"
      failed=1
    fi
    ;;
  window)
    if ! grep -q 'libfltk' <<<"$display_libraries"; then
      echo "the build with the window links no toolkit: $libraries"
      failed=1
    fi
    # No display to be had, none named or one that is not there: the way without one is named.
    for display in unset :99999; do
      status=0
      if [ "$display" = unset ]; then
        err="$(env -u DISPLAY "$binary" 2>&1 >/dev/null)" || status=$?
      else
        err="$(DISPLAY="$display" "$binary" 2>&1 >/dev/null)" || status=$?
      fi
      if [ "$status" != 1 ] || [ "$err" != 'pixmill: no X display: use -headless SCRIPT to run without a window' ]; then
        echo "the window with DISPLAY $display answered status $status: $err"
        failed=1
      fi
    done
    ;;
  *)
    echo "unknown build kind: $kind"
    exit 2
    ;;
esac

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'load %s\ngray\nsave out.png\n' "$(cd "$(dirname "$0")/../.." && pwd)/samples/sample.tga" >"$work/gray.pix"
(cd "$work" && env -u DISPLAY "${program[@]}" -headless gray.pix) || { echo "-headless failed without a display"; failed=1; }
[ -s "$work/out.png" ] || { echo "-headless wrote nothing"; failed=1; }
printf 'half\n' >"$work/half.pix"
(cd "$work" && env -u DISPLAY "${program[@]}" -batch half.pix -out 'half-%s.png' out.png 2>/dev/null) ||
  { echo "-batch failed without a display"; failed=1; }
[ -s "$work/half-out.png" ] || { echo "-batch wrote nothing"; failed=1; }
exit "$failed"
