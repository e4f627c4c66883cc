# What the window-driving scripts share, sourced by each: the virtual display and window
# manager they run under, a scratch folder ($work) and the program ($kelvad, from the build
# folder given first), and the moves of a person at the desk. A script may set TYPE_DELAY (ms a
# key), PAUSE (s after a key) and DIALOG_PAUSE (s after a file dialog) before sourcing, and
# define cleanup() for what its exit must undo.
if [[ -z ${KELVAD_E2E_DISPLAY:-} ]]; then
    export KELVAD_E2E_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
kelvad=$(realpath "${1:-build}")/kelvad
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; { declare -F cleanup >/dev/null && cleanup; } || true; rm -rf "$work"' EXIT
openbox >/dev/null 2>&1 &
sleep 1

pause() { sleep "${1:-${PAUSE:-0.5}}"; }
typed() { xdotool type --delay "${TYPE_DELAY:-60}" "$1"; pause; }
key() { xdotool key "$@"; pause; }
# Qt's file dialog takes the name typed into it, a path included.
dialog() { pause 1; typed "$1"; key Return; pause "${DIALOG_PAUSE:-1}"; }
# Starts the window (behind any command words given) and sets $pid, $wid and the origin x0, y0
# of the controls' places: client coordinates below the menu bar.
start() {
    "$@" "$kelvad" >/dev/null 2>&1 &
    pid=$!
    wid=$(xdotool search --sync --onlyvisible --pid "$pid" --name 'ＫＥＬＶＡＤ' | head -1)
    pause 1
    xdotool windowactivate --sync "$wid"
    read -r x0 y0 < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4}
        /Absolute upper-left Y/ {y=$4} END {print x, y + 21}')
}
click() { xdotool mousemove $((x0 + $1)) $((y0 + $2)); pause 0.2; xdotool click 1; pause 0.3; }
cell() { click $((505 + 35 * $2 + 17)) $((220 + 15 * $1 + 7)); }  # row, column
