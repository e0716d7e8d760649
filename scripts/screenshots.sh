#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Saves screenshots of the launcher's dialogs as a person sees them on a
# desktop: the busy dialog, the shortcut question, the update notice and an
# error box, in English and in Simplified Chinese, at scale 1 and 2, drawn on
# a virtual X display with a window manager (openbox) running; then the same
# dialogs at scale 1 natively on Wayland, under headless sway (a tiling
# compositor, taken with grim) and weston (a stacking one, taken with
# weston-screenshooter, whole screen: weston places the dialog).
#   scripts/screenshots.sh [OUTPUT_DIR]     (default: BUILD_DIR/screenshots)
# BUILD_DIR selects the build directory (default: build). Files are named
# DIALOG_LOCALE_SCALEx.png, e.g. question_zh_CN_2x.png, and
# DIALOG_LOCALE_sway.png, DIALOG_LOCALE_weston.png.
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
sway_pid=
weston_pid=
work=$(mktemp -d)
# sway's runtime folder, which its user (below) must be able to reach.
sway_run=$(mktemp -d)
stop() { # stop PID: ends the process and reaps it
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$demo_pid"
    stop "$wm_pid"
    stop "$xvfb_pid"
    stop "$sway_pid"
    stop "$weston_pid"
    rm -rf "$work" "$sway_run"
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

# Native Wayland. The demo runs as the caller, reaching each compositor by
# the absolute path of its socket.
unset DISPLAY
export QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$work/run"
mkdir -m 0700 "$work/run"

wait_for_socket() { # wait_for_socket PATH NAME
    for _ in $(seq 100); do
        [ -S "$1" ] && return 0
        sleep 0.1
    done
    echo "$2 did not start" >&2
    exit 1
}

demo_on() { # demo_on SOCKET DIALOG LOCALE: starts the demo, sets demo_pid
    local lang=en_US.UTF-8 args=("$2")
    if [ "$3" != en ]; then
        args+=("$3")
        lang=$3.UTF-8
    fi
    WAYLAND_DISPLAY=$1 LANG=$lang LC_ALL=$lang LANGUAGE= "$demo" "${args[@]}" &
    demo_pid=$!
}

# sway refuses to run as root: as root, it runs as nobody.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$sway_run"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1600x1000\nxwayland disable\n' >"$sway_run/config"
env -i PATH="$PATH" HOME="$sway_run" XDG_RUNTIME_DIR="$sway_run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]}" sway -c "$sway_run/config" >"$work/sway.log" 2>&1 &
sway_pid=$!
wait_for_socket "$sway_run/wayland-1" sway
for _ in $(seq 100); do
    sway_ipc=$(compgen -G "$sway_run/sway-ipc.*.sock" || true)
    [ -n "$sway_ipc" ] && break
    sleep 0.1
done

sway_rect() { # sway_rect PID: "X Y WIDTH HEIGHT" of the process's window, once shown
    swaymsg -s "$sway_ipc" -r -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]):
        r = node["rect"]
        print(r["x"], r["y"], r["width"], r["height"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1"
}

for locale in en zh_CN; do
    for dialog in busy question notice error; do
        demo_on "$sway_run/wayland-1" "$dialog" "$locale"
        rect=
        for _ in $(seq 100); do
            rect=$(sway_rect "$demo_pid")
            [ -n "$rect" ] && break
            sleep 0.1
        done
        [ -n "$rect" ] || { echo "no window of the demo under sway" >&2; exit 1; }
        sleep 1
        read -r X Y WIDTH HEIGHT <<<"$rect"
        name="$out/${dialog}_${locale}_sway.png"
        WAYLAND_DISPLAY="$sway_run/wayland-1" grim \
            -g "$((X - 24)),$((Y - 24)) $((WIDTH + 48))x$((HEIGHT + 48))" "$name"
        stop "$demo_pid"
        demo_pid=
        echo "$name ($WIDTH x $HEIGHT at $X,$Y)"
    done
done
stop "$sway_pid"
sway_pid=

# weston offers its screenshot protocol only with --debug.
mkdir -m 0700 "$work/weston"
XDG_RUNTIME_DIR="$work/weston" weston --backend=headless-backend.so --use-pixman --debug \
    --socket=wayland-weston --width=1600 --height=1000 >"$work/weston.log" 2>&1 &
weston_pid=$!
wait_for_socket "$work/weston/wayland-weston" weston
# The shell's background and panel come a moment later.
sleep 2
mkdir "$work/shots"
for locale in en zh_CN; do
    for dialog in busy question notice error; do
        demo_on "$work/weston/wayland-weston" "$dialog" "$locale"
        sleep 2
        rm -f "$work/shots"/*.png
        (cd "$work/shots" && WAYLAND_DISPLAY="$work/weston/wayland-weston" weston-screenshooter)
        name="$out/${dialog}_${locale}_weston.png"
        mv "$work/shots"/*.png "$name"
        stop "$demo_pid"
        demo_pid=
        echo "$name"
    done
done
