#!/bin/sh
# Makes the demo logo movie with ffmpeg: two seconds of MPEG-1 video with a tone, kept by the game
# with a scrambled head as OUTDIR/mv00.pak (movie 0 of the base table's MOVIE format).
set -eu
out="${1:?usage: make-logo-movie.sh OUTDIR KIVOPACK}"
kivopack="${2:?usage: make-logo-movie.sh OUTDIR KIVOPACK}"
mkdir -p "$out"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "color=c=0x203060:size=320x240:rate=30:duration=2,drawbox=x=100:y=80:w=120:h=80:color=0xf0c040:t=fill" \
  -f lavfi -i sine=frequency=660:duration=2:sample_rate=44100 \
  -c:v mpeg1video -b:v 600k -c:a mp2 -b:a 96k -f mpeg "$out/mv00.pak"
"$kivopack" scramble "$out/mv00.pak"
