#!/usr/bin/env bash
# Remakes assets/screenshot.png, the picture the AppStream metainfo shows: the
# real program under Xvfb, a small page loaded with "..." and converted with
# "Преобразовать" / "Продолжить", as a person would do it.
# Usage: packaging/make_screenshot.sh BUILD-DIR   (after a build; needs Xvfb,
# xdotool and ImageMagick from tools/install-deps.sh)
# The clicks go to the places of the window's fixed layout; a change of the
# layout may need new coordinates.
set -euo pipefail

build=$(cd "$1" && pwd)
out=$(cd "$(dirname "${BASH_SOURCE[0]}")/../assets" && pwd)/screenshot.png

# The program's folder shows in both path fields: give it a plain name, and
# keep it free of anything but the program, its cue and the page.
base=$(mktemp -d /tmp/verlinta-shot.XXXXXX)
trap 'kill "${xvfb_pid:-}" 2>/dev/null || true; rm -rf "$base"' EXIT
demo="$base/greenhouse"
mkdir -p "$demo" "$base/home" "$base/runtime"
chmod 700 "$base/runtime"
cp "$build/verlinta" "$demo/"
cp -r "$build/Audio" "$demo/"
cat >"$demo/index.html" <<'EOF'
<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Теплица</title>
<style>
  body { font-family: sans-serif; }
  .on { color: green; }
</style>
</head>
<body>
<h1>Теплица</h1>
<p>Температура: <span id="t">--</span> &deg;C</p>
<p>Влажность: <span id="h">--</span> %</p>
<button onclick="fetch('/pump?on=1')">Полив</button>
<a href="/settings">Настройки</a>
</body>
</html>
EOF

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$base/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$base/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$base/display")"

(cd "$demo" && exec env -i DISPLAY="$DISPLAY" HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" \
    PATH=/usr/bin:/bin ./verlinta) &
app_pid=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Verlinta v1\.02$' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1

xdotool mousemove 627 52 click 1                      # "..." of the source row
sleep 2
xdotool mousemove 150 88 click --repeat 2 --delay 80 1 # index.html in the file list
sleep 1.5
xdotool mousemove 499 371 click 1                     # "Преобразовать"
sleep 1.5
xdotool mousemove 198 271 click 1                     # "Продолжить"
sleep 1
xdotool mousemove 1000 750                            # the pointer out of the picture
sleep 0.5

eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -strip \
    -define png:exclude-chunks=date,time "$out"
kill "$app_pid" 2>/dev/null || true
echo "wrote $out (${WIDTH}x${HEIGHT})"
