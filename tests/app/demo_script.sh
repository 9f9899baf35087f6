#!/usr/bin/env bash
# The bundled demo runs every command family on the sample without a message, and every file
# it saves is a TGA picture.
set -euo pipefail
binary="$1"
# In a cross build the program runs through the emulator that ctest names.
program=(${PIXMILL_EMULATOR:-} "$binary")
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ln -s "$root/samples" "$work/samples"
mkdir "$work/out"
cd "$work"
status=0
messages="$("${program[@]}" -headless samples/demo.pix)" || status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
  echo "demo printed: $messages"
  exit 1
fi
count=0
for result in $(sed -n 's/^save[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p' samples/demo.pix samples/demo/*.pix); do
  [ -s "$result" ] || { echo "demo did not write $result"; exit 1; }
  # Every saved file carries the writer's 21-byte image ID after the header.
  [ "$(dd if="$result" bs=1 skip=18 count=21 status=none)" = "written with vexelkit" ] ||
    { echo "$result is not a file of ours"; exit 1; }
  count=$((count + 1))
done
[ "$count" -ge 29 ] || { echo "only $count results"; exit 1; }
