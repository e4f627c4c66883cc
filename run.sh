#!/usr/bin/env bash
# Builds KELVAD and starts its window. Without a display, saves a picture of the window instead.
cd "$(dirname "$0")"
source scripts/setup.sh

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/kelvad
fi
echo "No display found (DISPLAY is not set): starting the window on a virtual display (Xvfb)"
echo "just long enough to take a picture of it."
QT_QPA_PLATFORM=xcb xvfb-run -a ./build/kelvad_snapshot kelvad-window.png
echo "Saved the window to $(pwd)/kelvad-window.png"
