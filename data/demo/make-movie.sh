#!/bin/sh
# Makes the demo opening movie with ffmpeg: MPEG-1 video of the test pattern with a tone, as a
# plain file (OUTDIR/op.mpg) and as the copy the game keeps with a scrambled head (OUTDIR/op.pak).
# KIVOPACK is the packing tool that scrambles.
set -eu
out="${1:?usage: make-movie.sh OUTDIR KIVOPACK}"
kivopack="${2:?usage: make-movie.sh OUTDIR KIVOPACK}"
mkdir -p "$out"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i testsrc=duration=3:size=320x240:rate=30 \
  -f lavfi -i sine=frequency=440:duration=3:sample_rate=44100 \
  -c:v mpeg1video -b:v 1000k -c:a mp2 -b:a 128k -f mpeg "$out/op.mpg"
cp "$out/op.mpg" "$out/op.pak"
"$kivopack" scramble "$out/op.pak"
