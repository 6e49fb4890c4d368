#!/bin/sh
# The screenshot logo that the game builds into its program: logo.bmp, 99 x 17 colours (24 bits),
# and logo_alpha.pgm, its opacity (8-bit grey, white opaque).
set -e
out="$1/logo"
mkdir -p "$out"
convert -size 99x17 gradient:'#FF9020-#FFE060' \
    -fill '#3050C0' -draw 'rectangle 6,4 92,12' \
    -type TrueColor BMP3:"$out/logo.bmp"
convert -size 99x17 xc:'#404040' \
    -fill '#FFFFFF' -draw 'rectangle 2,2 96,14' \
    -fill '#000000' -draw 'rectangle 0,0 98,0' \
    -depth 8 pgm:"$out/logo_alpha.pgm"
