#!/usr/bin/env bash
# Remakes the program's assets: the window icon (PNG and SVG), the dialog picture,
# and the sound cue (the about page beside it is a source of its own). The outputs
# are committed; run this after changing it and commit what it writes.
# Needs ImageMagick (convert), sox and the DejaVu fonts (tools/install-deps.sh).
# The outputs carry no time stamps and no dither noise, so a rerun gives the same bytes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

fonts=/usr/share/fonts/truetype/dejavu
sans_bold="$fonts/DejaVuSans-Bold.ttf"
mono_bold="$fonts/DejaVuSansMono-Bold.ttf"
for f in "$sans_bold" "$mono_bold"; do
    [ -r "$f" ] || { echo "missing font $f (package fonts-dejavu-core)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "missing ImageMagick's convert" >&2; exit 1; }
command -v sox >/dev/null || { echo "missing sox" >&2; exit 1; }

icon_blue='#1a4fc4'
dial_ground='rgb(0,0,66)'   # the dialog's own background, so the picture blends in

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Window icon, 32 x 32: white "html" above the line-end text \n\r" on a blue square.
# The backslashes are doubled because -annotate reads escapes.
convert -size 32x32 "xc:$icon_blue" -fill white \
    -font "$sans_bold" -pointsize 11 -gravity north -annotate +0+2 'html' \
    -font "$mono_bold" -pointsize 10 -gravity south -annotate +0+3 '\\n\\r"' \
    -strip -depth 8 -define png:exclude-chunks=date,time PNG24:verlinta.png

# The same drawing, scalable, for the desktop's icon theme.
cat > verlinta.svg <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect width="32" height="32" fill="#1a4fc4"/>
  <g fill="#ffffff" stroke="none" font-weight="bold" text-anchor="middle">
    <text x="16" y="13" font-family="DejaVu Sans, sans-serif" font-size="11">html</text>
    <text x="16" y="27" font-family="DejaVu Sans Mono, monospace" font-size="10">\n\r&quot;</text>
  </g>
</svg>
EOF

# Dialog picture, 58 x 114 JPEG: a pale curved blade with a fainter inner edge.
convert -size 58x114 "xc:$dial_ground" -stroke none \
    -fill 'rgb(214,220,242)' -draw "path 'M 44,6 C 18,30 10,70 30,108 C 22,72 28,36 44,6 Z'" \
    -blur 0x0.6 \
    \( -size 58x114 xc:none -fill 'rgba(150,160,220,0.35)' \
       -draw "path 'M 44,6 C 30,34 26,70 36,104 C 30,70 34,36 44,6 Z'" \) -composite \
    -strip -quality 92 -sampling-factor 1x1 Dial_picture.jpg

# Sound cue: two soft rising notes (C6 then G6), 16-bit signed PCM mono, under
# half a second. 16-bit because Qt 6.4's WAV decoder refuses 32-bit samples;
# -D turns dither off so the bytes are reproducible.
mkdir -p Audio
pcm=(-r 44100 -c 1 -b 16 -e signed-integer)
sox -D -n "${pcm[@]}" "$tmp/n1.wav" synth 0.11 sine 1046.5 fade q 0.004 0.11 0.05
sox -D -n "${pcm[@]}" "$tmp/n2.wav" synth 0.26 sine 1568 fade q 0.004 0.26 0.22
sox -D "$tmp/n1.wav" "$tmp/n2.wav" "${pcm[@]}" Audio/Snd_Rnd.wav gain -n -4

rm -f Audio/.keep
echo "assets written in $here"
