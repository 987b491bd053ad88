#!/usr/bin/env bash
# Draws the About box banner (banner.jpg, 512 x 124) and the drop-down arrow of
# the Auric style (arrow-down.png) with ImageMagick. The pictures are committed;
# run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"

fonts=/usr/share/fonts/truetype/dejavu
gold='#e2b85c'
pale='#f6deA0'

# A row of level bars, like a meter bridge, tapering out to both sides.
bars=()
for i in $(seq 0 31); do
  x=$((300 + i * 6))
  h=$(python3 -c "import math; print(int(6 + 30 * abs(math.sin($i * 0.55)) * math.exp(-((($i - 15.5) / 11) ** 2))))")
  bars+=(-draw "rectangle $x,$((86 - h)) $((x + 3)),86")
done

convert -size 512x124 \
  -define gradient:angle=100 gradient:'#3a3223'-'#0f0d0a' \
  \( -size 512x124 radial-gradient:'#5a4a2a'-'#0f0d0a' -alpha set -channel A -evaluate set 45% +channel \) \
  -compose over -composite \
  -fill '#c9a14a' "${bars[@]}" \
  -fill none -stroke "$gold" -strokewidth 1.5 -draw "line 18,96 494,96" \
  -stroke none -fill '#8a6f35' -draw "line 18,99 494,99" \
  -font "$fonts/DejaVuSerif-Bold.ttf" -pointsize 44 -fill "$gold" -annotate +20+62 'TAVELORN' \
  -font "$fonts/DejaVuSans.ttf" -pointsize 15 -fill "$pale" -annotate +22+86 'Multi Lumivesta' \
  -font "$fonts/DejaVuSans.ttf" -pointsize 11 -fill '#b8a77f' -annotate +20+116 'finds the audio devices on your network' \
  -font "$fonts/DejaVuSans.ttf" -pointsize 11 -fill '#b8a77f' -gravity SouthEast -annotate +18+8 'example.com' \
  -sampling-factor 4:2:0 -quality 93 -strip banner.jpg

convert -size 9x5 xc:none -fill "$gold" -draw "polygon 0,0 8,0 4,4" -strip arrow-down.png

ls -l banner.jpg arrow-down.png
