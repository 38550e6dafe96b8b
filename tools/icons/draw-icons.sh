#!/bin/sh
# Draws the icon sets of both channels into config/icons/. Run by hand when the design changes;
# the PNG, ICO and ICNS files it writes are committed.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
convert=/usr/bin/convert

draw() {  # channel background-colour
  out="$top/config/icons/$1"
  mkdir -p "$out"
  $convert -size 1024x1024 xc:none -fill "$2" -draw "roundrectangle 64,64 960,960 200,200" \
    -fill none -stroke white -strokewidth 96 -draw "circle 512,480 512,240" \
    -stroke white -strokewidth 96 -draw "line 600,620 760,800" "$out/1024.png"
  if [ "$1" = beta ]; then
    $convert "$out/1024.png" -fill "#f59e0b" -stroke white -strokewidth 24 \
      -draw "circle 800,800 800,930" "$out/1024.png"
  fi
  for size in 32 128 256; do
    $convert "$out/1024.png" -resize ${size}x${size} "$out/$size.png"
  done
  mv "$out/32.png" "$out/32x32.png"
  mv "$out/128.png" "$out/128x128.png"
  mv "$out/256.png" "$out/128x128@2x.png"
  $convert "$out/32x32.png" "$out/128x128.png" "$out/128x128@2x.png" "$out/icon.ico"
  /usr/bin/python3 "$top/tools/icons/write_icns.py" "$out/icon.icns" \
    ic07="$out/128x128.png" ic08="$out/128x128@2x.png" ic10="$out/1024.png"
  rm "$out/1024.png"
}

draw beta "#6d28d9"
draw production "#1d4ed8"
