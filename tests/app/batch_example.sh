#!/usr/bin/env bash
# The README's example of many pictures runs as printed: one batch makes every photo a
# half-size PNG with no message and a summary of all written, status 0, and the piped result
# is a gray TGA picture.
set -euo pipefail
binary="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/samples" "$work/build/release"
ln -s "$root/samples/photos" "$work/samples/photos"
# Where the example expects the program, a launcher that starts it (in a cross build through the
# emulator ctest names).
program="$work/build/release/pixmill"
printf '#!/bin/sh\nexec %s %q "$@"\n' "${PIXMILL_EMULATOR:-}" "$binary" >"$program" && chmod +x "$program"
sed -n '/^<!-- batch example -->$/,/^<!-- end batch example -->$/p' "$root/README.md" |
  sed -n '/^```sh$/,/^```$/p' | sed '1d;$d' >"$work/example.sh"
[ -s "$work/example.sh" ] || { echo "no example in the README"; exit 1; }
cd "$work"
status=0
said="$(bash -e example.sh 2>summary)" || status=$?
[ "$status" = 0 ] || { echo "the example ended with status $status: $said $(cat summary)"; exit 1; }
[ -z "$said" ] || { echo "the example said: $said"; exit 1; }
count=0
for photo in samples/photos/*.png samples/photos/*.jpg; do
  name="$(basename "$photo")"; kind="${name##*.}"; name="${name%.*}"
  result="out/batch/$kind/$name.png"
  [ "$(head -c 8 "$result" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { echo "$result is no PNG"; exit 1; }
  # Half the photo's width, from the PNG header (bytes 16-19) and from the photo loaded again.
  width=$(od -An -tu1 -j16 -N4 "$result" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
  printf 'load %s\nsave %s\n' "$photo" "$work/full.tga" | "$program" -headless /dev/stdin
  full=$(od -An -tu2 -j12 -N2 "$work/full.tga" | tr -d ' ')
  [ "$width" = $((full / 2)) ] || { echo "$result is $width wide, the photo $full"; exit 1; }
  count=$((count + 1))
done
[ "$count" -ge 3 ] || { echo "only $count photos"; exit 1; }
# One summary line a batch, all written.
written=$(awk '$2 == "pictures:" && $1 == $3 && $4 == "written," && $5 == 0 {n += $1} END {print n + 0}' summary)
[ "$written" = "$count" ] && [ "$(wc -l <summary)" = 2 ] || { echo "the batches summed up: $(cat summary)"; exit 1; }
gunzip -c out/batch/card-gray.tga.gz >gray.tga
[ "$(dd if=gray.tga bs=1 skip=18 count=21 status=none)" = "written with vexelkit" ] || { echo "the pipe did not carry a TGA file"; exit 1; }
echo "batch example: $count photos"
