#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Saves screenshots of the launcher's dialogs as a person sees them on a
# desktop: the busy dialog, the shortcut question, the update notice and an
# error box, in English and in Simplified Chinese, at scale 1 and 2, drawn on
# a virtual X display with a window manager (openbox) running.
#   scripts/screenshots.sh [OUTPUT_DIR]     (default: BUILD_DIR/screenshots)
# BUILD_DIR selects the build directory (default: build). Files are named
# DIALOG_LOCALE_SCALEx.png, e.g. question_zh_CN_2x.png.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
out=${1:-$build/screenshots}
mkdir -p "$out"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target uidemo
demo="$build/tests/unit/ui/uidemo"

xvfb_pid=
wm_pid=
demo_pid=
work=$(mktemp -d)
stop() { # stop PID: ends the process and reaps it
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$demo_pid"
    stop "$wm_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# A display number of Xvfb's own choosing, so parallel runs do not collide.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

# A desktop light on the left and dark on the right, so the shots show
# how the dialog's edge reads on both.
/usr/bin/python3 - <<'PY'
from Xlib import X, display
d = display.Display()
screen = d.screen()
root = screen.root
w, h = screen.width_in_pixels, screen.height_in_pixels
pixmap = root.create_pixmap(w, h, screen.root_depth)
gc = root.create_gc()
gc.change(foreground=0x1f3a52)
pixmap.fill_rectangle(gc, 0, 0, w, h)
gc.change(foreground=0xe6ebf1)
pixmap.fill_rectangle(gc, 0, 0, w // 2, h)
root.change_attributes(background_pixmap=pixmap)
root.clear_area(0, 0, w, h)
d.sync()
PY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
    { echo "openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }

shoot() { # shoot DIALOG LOCALE SCALE
    local dialog=$1 locale=$2 scale=$3 name="$out/${1}_${2}_${3}x" lang=en_US.UTF-8
    local args=("$dialog")
    if [ "$locale" != en ]; then
        args+=("$locale")
        lang=$locale.UTF-8
    fi
    LANG=$lang LC_ALL=$lang LANGUAGE= QT_SCALE_FACTOR=$scale "$demo" "${args[@]}" &
    demo_pid=$!
    local wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --class uidemo | head -n1)
    # Let the first paints and a few spinner frames land.
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "$((WIDTH + 48))x$((HEIGHT + 48))+$((X - 24))+$((Y - 24))" \
        +repage "$name.png"
    stop "$demo_pid"
    demo_pid=
    echo "$name.png ($WIDTH x $HEIGHT at $X,$Y)"
}

for scale in 1 2; do
    for locale in en zh_CN; do
        for dialog in busy question notice error; do
            shoot "$dialog" "$locale" "$scale"
        done
    done
done
