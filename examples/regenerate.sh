#!/usr/bin/env bash
# Rebuilds the example projects with cfdlink-synth. The tool is taken from
# $CFDLINK_SYNTH, else from the release build of this tree, else from PATH.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
synth="${CFDLINK_SYNTH:-$here/../build/release/tools/synth/cfdlink-synth}"
if [ ! -x "$synth" ]; then
  synth="$(command -v cfdlink-synth || true)"
fi
if [ -z "$synth" ]; then
  echo "regenerate.sh: cfdlink-synth not found; build it (cmake --preset release && cmake --build --preset release) or set CFDLINK_SYNTH" >&2
  exit 2
fi

# A building of two boxes: a wind database over 36 angles and a steady
# contaminant database with 2 species over the same angles. Both share one
# project file, written by the first command.
box="--grid 12,10,6 --blocks 2 --openings 10 --off-surface --ref 10,5,0 --seed 7"
"$synth" --output "$here/box" --name box --kind wdb --angles 0,350,10 $box
"$synth" --output "$here/box" --name box --kind cdb-steady --species 2 --angles 0,350,10 $box --no-pld

# A PYX record stream of 150 time groups, one every 2 s, with 2 species.
"$synth" --output "$here/pyx" --name pyx --kind pyx --grid 8,8,4 --blocks 1 --openings 6 --times 2,300 --groups 150 \
  --species 2 --ref 10,5,0 --seed 7
