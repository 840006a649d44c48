#!/usr/bin/env bash
# fuzz/replay.sh TARGET FOLDER SEED_WRITER... : runs a fuzz target once over
# every input its seed writers make, without fuzzing. A crash, a sanitizer
# finding or a target that no writer gives a seed fails it.
set -euo pipefail
target="$1" folder="$2"
shift 2
name="$(basename "$target")"
rm -rf "$folder"
mkdir -p "$folder"
for writer in "$@"; do
  "$writer" "$name" "$folder"
done
mapfile -t seeds < <(find "$folder" -type f | sort)
if [ "${#seeds[@]}" -eq 0 ]; then
  echo "$name: no seed writer made an input for it" >&2
  exit 1
fi
echo "$name: ${#seeds[@]} seeds"
# Named files are each run once; a folder would be fuzzed.
"$target" -artifact_prefix="$folder/" "${seeds[@]}"
