#!/usr/bin/env bash
# Draws the application icons with ImageMagick: a page cut in two on a blue tile.
# Writes the packaging icons and 16x16.ico, the single 16x16 32-bit image that the executable's
# icon group and the window icon are made from. Run it after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

convert -size 256x256 xc:none \
  -fill '#2f6fb5' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill white -draw 'polygon 72,40 160,40 200,80 200,216 72,216' \
  -fill '#9cc3ec' -draw 'polygon 160,40 200,80 160,80' \
  -stroke '#2f6fb5' -strokewidth 14 -draw 'line 52,128 220,128' \
  -stroke none -fill '#f2a33a' \
  -draw 'polygon 30,128 58,110 58,146' -draw 'polygon 226,128 198,110 198,146' \
  "$master"

png() { convert "$master" -resize "$1" -depth 8 -define png:color-type=6 -strip -define png:exclude-chunks=date,time "$2"; }
png 32x32 32x32.png
png 128x128 128x128.png
png 256x256 128x128@2x.png
convert "$master" -depth 8 -strip -define icon:auto-resize=256,64,48,32,24,16 icon.ico
convert "$master" -resize 16x16 -depth 8 -strip -define icon:auto-resize=16 16x16.ico
