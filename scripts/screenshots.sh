#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Saves screenshots of the busy dialog and of an error message box, in English
# and in Simplified Chinese, drawn on a virtual X display.
#   scripts/screenshots.sh [OUTPUT_DIR]     (default: BUILD_DIR/screenshots)
# BUILD_DIR selects the build directory (default: build).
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
demo_pid=
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -f "${displayfile:-}"
}
trap cleanup EXIT

# A display number of Xvfb's own choosing, so parallel runs do not collide.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.1
done
[ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"
export QT_QPA_PLATFORM=xcb

shoot() { # shoot DIALOG LOCALE LANG
    local dialog=$1 locale=$2 lang=$3 name="$out/${1}_${2}"
    local args=("$dialog")
    [ "$locale" = en ] || args+=("$locale")
    LANG=$lang LC_ALL=$lang LANGUAGE= "$demo" "${args[@]}" &
    demo_pid=$!
    local wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --class uidemo | head -n1)
    # Let the first paints and a few spinner frames land.
    sleep 1
    import -window root "$name-screen.png"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    convert "$name-screen.png" -crop "$((WIDTH + 40))x$((HEIGHT + 40))+$((X - 20))+$((Y - 20))" \
        +repage "$name.png"
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=
    echo "$name.png ($WIDTH x $HEIGHT at $X,$Y) and $name-screen.png"
}

shoot busy en en_US.UTF-8
shoot error en en_US.UTF-8
shoot busy zh_CN zh_CN.UTF-8
shoot error zh_CN zh_CN.UTF-8
