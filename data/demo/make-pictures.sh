#!/bin/sh
# Draws the demo data's PNG pictures with ImageMagick into OUTDIR/pictures.
# Everything is drawn from shapes, so the pictures are the same on every run.
set -eu
out="${1:?usage: make-pictures.sh OUTDIR}/pictures"
mkdir -p "$out"
# 8-bit RGB or RGBA without colour chunks, so every reader sees the same pixel values.
opaque() { convert "$@"; }
im() { convert -define png:exclude-chunks=date,time,gAMA,cHRM,bKGD,iCCP,sRGB "$@"; }

# Opaque backgrounds: a 640x480 scene for the 24-bit image and a smaller one for 16 bits.
im -size 640x480 gradient:'#1e3c72-#7fa7e0' \
   -fill '#f0c040' -draw 'circle 500,110 550,110' \
   -fill '#2f7a45' -draw 'rectangle 0,380 639,479' \
   -fill '#e8e8f0' -draw 'polygon 80,380 190,230 300,380' \
   -fill '#c8c8d8' -draw 'polygon 250,380 370,260 490,380' \
   PNG24:"$out/bg24.png"
im -size 200x150 xc:'#336699' -fill '#ff8800' -draw 'ellipse 100,75 80,50 0,360' \
   -fill '#ffffff' -draw 'rectangle 20,20 60,40' PNG24:"$out/img16.png"

# A picture with every kind of alpha: opaque, half and faint shapes over transparency.
im -size 96x96 xc:none \
   -fill 'rgba(255,40,40,1.0)' -draw 'circle 48,48 48,12' \
   -fill 'rgba(0,128,255,0.5)' -draw 'rectangle 8,8 60,40' \
   -fill 'rgba(255,255,0,0.2)' -draw 'rectangle 40,56 90,90' \
   PNG32:"$out/shapes.png"

# Extended glyphs of the font table.
im -size 24x24 xc:none -fill '#ff3366' \
   -draw 'circle 7,8 7,3' -draw 'circle 16,8 16,3' -draw 'polygon 2,10 21,10 12,22' PNG32:"$out/ex_heart.png"
im -size 24x24 xc:none -fill '#ffd700' \
   -draw 'polygon 12,1 15,9 23,9 16,14 19,23 12,17 5,23 8,14 1,9 9,9' PNG32:"$out/ex_star.png"

# Animated cursor: an arrow whose colour cycles.
i=0
for colour in '#ffffff' '#ffe080' '#ffb040' '#ffe080'; do
  im -size 32x32 xc:none -fill "$colour" -stroke black \
     -draw 'polygon 1,1 1,24 7,18 12,29 16,27 11,17 19,17' PNG32:"$out/cursor$i.png"
  i=$((i + 1))
done

# A sparkle that grows and fades, for an animation with two sequences.
i=0
for radius in 6 12 18; do
  im -size 48x48 xc:none -fill "rgba(255,255,200,0.$((9 - i * 3)))" \
     -draw "circle 24,24 24,$((24 - radius))" PNG32:"$out/spark$i.png"
  i=$((i + 1))
done

# A menu panel, two buttons with their focus, locked and disabled state images, and the parts
# of a vertical scroll bar with focus images of its spins.
im -size 320x240 xc:none -fill 'rgba(20,30,60,0.85)' -stroke '#a0b0ff' -strokewidth 3 \
   -draw 'roundrectangle 2,2 317,237 16,16' PNG32:"$out/menu_bg.png"
button() {
  im -size 160x40 xc:none -fill "$2" -stroke "$3" -strokewidth 2 \
     -draw 'roundrectangle 1,1 158,38 10,10' -fill "$3" -draw "$4" PNG32:"$out/$1.png"
}
play='polygon 70,10 70,30 90,20'
cross='polygon 68,12 72,12 80,18 88,12 92,12 84,20 92,28 88,28 80,22 72,28 68,28 76,20'
button btn_start  '#3060c0' '#ffffff' "$play"
button btn_startf '#4a80f0' '#ffff80' "$play"
button btn_startl '#506080' '#c0c0c0' "$play"
button btn_startb '#404040' '#808080' "$play"
button btn_exit   '#c03040' '#ffffff' "$cross"
button btn_exitf  '#f04a5a' '#ffff80' "$cross"
im -size 16x160 xc:'#283048' -fill '#384060' -draw 'rectangle 4,0 11,159' PNG32:"$out/sb_track.png"
im -size 16x32 xc:none -fill '#a0b0ff' -draw 'roundrectangle 1,1 14,30 4,4' PNG32:"$out/sb_thumb.png"
im -size 16x16 xc:'#384060' -fill '#ffffff' -draw 'polygon 3,5 12,5 8,11' PNG32:"$out/sb_lower.png"
im -size 16x16 xc:'#4a5a90' -fill '#ffff80' -draw 'polygon 3,5 12,5 8,11' PNG32:"$out/sb_lowerf.png"
im -size 16x16 xc:'#384060' -fill '#ffffff' -draw 'polygon 3,11 12,11 8,5' PNG32:"$out/sb_upper.png"
im -size 16x16 xc:'#4a5a90' -fill '#ffff80' -draw 'polygon 3,11 12,11 8,5' PNG32:"$out/sb_upperf.png"
