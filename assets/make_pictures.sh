#!/bin/sh
# Draws the installation pictures into the folder given: the four edge marks
# that frame the preview and, for each origin corner, how the material leaves
# the cutter. Needs ImageMagick's convert; writes 24-bit bitmap files.
set -eu
out="$1"
mkdir -p "$out"
C="convert -alpha off -type TrueColor"
# The labels name their font by file: with no font configured, ImageMagick has
# no default to fall back on (scripts/deps.sh installs fonts-dejavu-core).
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -r "$FONT" ] || { echo "make_pictures.sh: font $FONT is missing (install fonts-dejavu-core)" >&2; exit 1; }

# Edge marks: a ruler with a target at each end (stretched to the edge).
$C -size 944x15 xc:'#d8d8d8' -stroke '#606060' \
   -draw "$(i=0; while [ $i -le 944 ]; do h=4; [ $((i % 50)) -eq 0 ] && h=9; printf 'line %d,0 %d,%d ' $i $i $h; i=$((i+10)); done)" \
   -stroke '#c00000' -fill none -draw "circle 9,7 9,2" -draw "line 3,7 15,7" -draw "line 9,1 9,13" \
   -draw "circle 934,7 934,2" -draw "line 928,7 940,7" -draw "line 934,1 934,13" \
   "BMP3:$out/Edge Top.bmp"
$C "$out/Edge Top.bmp" -flip "BMP3:$out/Edge Bottom.bmp"
$C -size 13x480 xc:'#d8d8d8' -stroke '#606060' \
   -draw "$(i=0; while [ $i -le 480 ]; do w=4; [ $((i % 50)) -eq 0 ] && w=8; printf 'line 0,%d %d,%d ' $i $w $i; i=$((i+10)); done)" \
   -stroke '#c00000' -fill none -draw "circle 6,9 6,4" -draw "line 0,9 12,9" -draw "line 6,3 6,15" \
   -draw "circle 6,470 6,465" -draw "line 0,470 12,470" -draw "line 6,464 6,476" \
   "BMP3:$out/Edge Left.bmp"
$C "$out/Edge Left.bmp" -flop "BMP3:$out/Edge Right.bmp"

# Material flow, drawn once for the corner "ll" (origin lower left, X to the
# right, Y up, the cutter along the left edge, the material running out to
# the right) and turned for the other corners; the labels are set afterwards
# so that they stay upright.
base="$out/.flow-base.png"
convert -size 287x287 xc:white \
  -fill '#fff2c0' -stroke '#a08030' -draw "rectangle 40,60 270,226" \
  -fill '#404040' -stroke none -draw "rectangle 16,40 38,246" \
  -fill '#909090' -draw "rectangle 20,120 34,140" \
  -stroke '#2060c0' -strokewidth 9 -draw "line 90,143 220,143" \
  -fill '#2060c0' -stroke none -draw "polygon 220,125 255,143 220,161" \
  -stroke '#000000' -strokewidth 2 -draw "line 40,256 120,256" -fill '#000000' -draw "polygon 120,250 132,256 120,262" \
  -draw "line 28,270 28,190" -draw "polygon 22,190 28,178 34,190" \
  -fill '#d00000' -stroke none -draw "circle 40,226 40,218" \
  "$base"
flow() {  # corner, rotation, label places (origin x y, X x y, Y x y, flow x y, cutter x y)
  convert "$base" -rotate "$2" -font "$FONT" \
    -fill '#d00000' -stroke none -pointsize 13 -annotate "+$3+$4" "Origin" \
    -fill '#000000' -pointsize 15 -annotate "+$5+$6" "X" -annotate "+$7+$8" "Y" \
    -fill '#2060c0' -pointsize 13 -annotate "+$9+${10}" "Material flow" \
    -fill '#404040' -annotate "+${11}+${12}" "Cutter" \
    -alpha off -type TrueColor "BMP3:$out/MaterialFlow $1.bmp"
}
#       corner rot  origin    X         Y         flow      cutter
flow ll   0     46 220   136 276   6 196     110 125   6 30
flow ul   90    72 58    24 146   120 25    150 112   150 13
flow ur   180   196 78   146 24   268 124   80 186    236 274
flow lr   270   170 240  260 160  170 284   40 170    110 284
rm -f "$base"
