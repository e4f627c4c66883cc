#!/usr/bin/env bash
# Drives the real window under a window manager through long runs over a large file, from
# outside, and prints what a person would notice:
#   1. SEARCH for a text only a line near the end holds, with two clicks on ＮＥＸＴ during the
#      run: the window afterwards must be as after the same SEARCH without the clicks.
#   2. File > Save of every line, with two clicks on ＮＥＸＴ during the run: how soon progress
#      shows, how often the status line repaints, how long the window takes to answer the window
#      manager's pings, whether the clicks changed anything, and whether the output is complete
#      (against mawk).
#   3. The same export with the window manager's close, Alt+Q and a click on Quiet during the
#      run: the window must stay, never be marked as not responding, and close once the last
#      prompt is answered.
#   4. File > Open of a file whose lines end in CR alone, which reads as one line of 2 GiB:
#      how soon progress shows and how the window answers pings meanwhile.
#
#   scripts/long-run-check.sh [DATA_FILE] [OUT_DIR] [PROGRAM]
# DATA_FILE defaults to /work/bench-data/e2e-4g.txt, made by build/bench/gen_data when missing;
# OUT_DIR (default /tmp/kelvad-long-run) receives the screenshots, logs and the export; PROGRAM
# (default ./build/kelvad) is the window program to drive.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
EnsurePackages xvfb x11-utils openbox xdotool wmctrl imagemagick mawk gcc libx11-dev
data=${1:-/work/bench-data/e2e-4g.txt}
out=${2:-/tmp/kelvad-long-run}
kelvad=${3:-./build/kelvad}
mkdir -p "$out" "$(dirname "$data")"
[ -x "$kelvad" ] || { echo "build first: $kelvad is missing" >&2; exit 1; }
if [ ! -f "$data" ]; then
    echo "== generating $data"
    ./build/bench/gen_data "$data" 4G
fi
cc -O2 -o "$out/window-watch" scripts/window-watch.c -lX11

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and tells it.
rm -f "$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/display" >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$out/display")
openbox >"$out/openbox.log" 2>&1 &
pids+=($!)
sleep 1

now() { date +%s%3N; }
# The first window with this exact title, waiting for it up to 30 s; empty if none came.
wait_window() {
    for _ in $(seq 600); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && { echo "$w"; return; }
        sleep 0.05
    done
}
shot() { import -window root "$out/$1.png"; }
hash_region() { import -window "$W" -crop "$1" png:- | md5sum | cut -c1-32; }
# The line shown (Memo1), its number and its length (Memo6, Memo7); not the search text, whose
# caret blinks.
shown() { echo "$(hash_region "620x145+2+$((menu + 70))") $(hash_region "141x21+445+$((menu + 47))")"; }

start_kelvad() {
    "$kelvad" >"$out/kelvad.log" 2>&1 &
    kelvad_pid=$!
    pids+=($kelvad_pid)
    W=$(wait_window "ＫＥＬＶＡＤ")
    eval "$(xdotool getwindowgeometry --shell "$W")"
    height=$HEIGHT
    menu=$(((height - 535) / 2))  # the menu bar and the status line are about as tall
    xdotool windowactivate --sync "$W" >/dev/null 2>&1 || true
}
click() { xdotool mousemove --window "$W" "$1" "$2" click "${3:-1}"; }
cell() {  # row, column 1 (position) or 2 (length) of the field table, text
    click $((505 + 35 * $2 + 17)) $((menu + 220 + 15 * $1 + 7))
    sleep 0.2
    xdotool type "$3"
    xdotool key Return
    sleep 0.2
}
edit() {  # x, y in the client area, text
    click "$1" $((menu + $2))
    xdotool key ctrl+a
    xdotool type "$3"
}
menu_file() {  # the File menu's item by its key: o or s
    xdotool key alt+f
    sleep 0.4
    xdotool key "$1"
}
answer() {  # waits for the prompt or dialog titled $1, then types $2 (if any) and Return
    local d
    d=$(wait_window "$1")
    [ -n "$d" ] || { echo "no window \"$1\"" >&2; shot "missing-$1"; exit 1; }
    sleep 0.3
    [ -n "${2:-}" ] && xdotool type --delay 5 "$2"
    xdotool key Return
}
watch_start() {  # the status line of the window, into the log $1
    "$out/window-watch" "$W" 0 $((height - 16)) 629 14 120 >"$out/$1" &
    watch=$!
    pids+=($watch)
    sleep 0.3
}
watch_stop() {
    kill "$watch" 2>/dev/null || true
    wait "$watch" || true
}
# When the status line last changed in the log $1: the end of a run that shows no prompt.
last_paint() { awk '$1 == "paint" { t = $2 } END { printf "%.0f", t }' "$1"; }
next_clicks() {  # two clicks on ＮＥＸＴ, $1 and $2 seconds into the run; their times in clicks
    sleep "$1"
    click 470 $((menu + 20))
    clicks=$(now)
    sleep "$2"
    click 470 $((menu + 20))
    clicks="$clicks $(now)"
}
save_all() {  # File > Save of every line to $1, up to the last prompt before the run
    rm -f "$1"
    menu_file s
    answer "書き出し確認"
    answer "Save( As)?" "$1"
    wait_window "FILE選択" >/dev/null
}
# Figures from a window-watch log for the run from $1 to $2 (ms).
figures() {
    local gaps
    gaps=$(awk -v t0="$1" -v t1="$2" '$1 == "paint" && $2 > t0 && $2 <= t1 + 200 {
               if (last) print $2 - last; last = $2 }' "$3" | sort -n)
    awk -v t0="$1" '$1 == "paint" && $2 > t0 && !seen { seen = 1; first = $2 - t0 }
        END { if (seen) printf "  first progress %.0f ms after the run started\n", first
              else print "  no progress shown" }' "$3"
    echo "$gaps" | awk 'NF { g[++n] = $1 } END {
        printf "  status line repainted %d times, every %.0f ms (median), at most %.0f ms apart\n",
            n + 1, n ? g[int((n + 1) / 2)] : 0, n ? g[n] : 0 }'
    awk -v t0="$1" -v t1="$2" '$1 == "ping" && $2 > t0 && $2 < t1 {
            if ($3 < 0) lost++; else { n++; if ($3 > max) max = $3 } }
        END { printf "  pings answered %d, at most %.0f ms late; unanswered %d\n", n, max, lost }' "$3"
}

start_kelvad
cell 1 1 1
cell 1 2 8
cell 2 1 9
cell 2 2 5
edit 190 245 2  # join ranks: No2 first, then No1
edit 215 245 1
menu_file o
answer Open "$(realpath "$data")"
answer "FILE選択"
sleep 0.5

# A text that first occurs near the end: the first 13 bytes of a line there.
text=$(tail -c 100000 "$data" | sed -n 2p | cut -c1-13)
line=$(LC_ALL=C grep -n -F -m1 -- "$text" "$data" | cut -d: -f1)
echo "== 1. SEARCH for \"$text\" (first in line $line of $(stat -c %s "$data") bytes)"
xdotool mousemove --window "$W" 110 $((menu + 57)) click 1
xdotool key ctrl+a
xdotool type "$text"
search() {  # SEARCH without a position; $1: click ＮＥＸＴ during the run
    watch_start "watch-search$1.log"
    click 212 $((menu + 50))
    answer "検索文字"  # the position is empty: search without it
    t0=$(now)
    [ -n "$1" ] && next_clicks 0.3 0.3
    sleep 3
    watch_stop
    t1=$(last_paint "$out/watch-search$1.log")
}
search ""
clean=$(shown)
shot search-clean
search clicks
with=$(shown)
shot search-clicks
figures "$t0" "$t1" "$out/watch-searchclicks.log"
set -- $clicks
if [ "$t1" -gt "$t0" ]; then
    echo "  run $((t1 - t0)) ms; clicks on ＮＥＸＴ at $(($1 - t0)) and $(($2 - t0)) ms"
else
    echo "  run of unknown length; clicks on ＮＥＸＴ at $(($1 - t0)) and $(($2 - t0)) ms"
fi
if [ "$t1" -gt "$t0" ] && [ "$1" -gt "$t1" ]; then
    # The workers can finish a SEARCH before xdotool's first click lands.
    echo "  the run ended before the first click: nothing to check here (the export below is)"
elif [ "$with" = "$clean" ]; then
    echo "  the window shows the line found, as after the same SEARCH without clicks"
else
    echo "  FAULT: the clicks moved the window past the line found"
fi

echo "== 2. File > Save of every line"
xdotool mousemove --window "$W" 110 $((menu + 57)) click 1
xdotool key ctrl+a BackSpace  # no search text: every line matches
sleep 0.3
before=$(shown)
save_all "$out/export.txt"
watch_start watch-export.log
xdotool key Return
t0=$(now)
# An export of 4 GiB now ends within about a second: the clicks come early, and a click that
# comes once the final prompt is up checks nothing.
sleep 0.15
prompt_before_clicks=$(xdotool search --onlyvisible --name "^書き出し\$" 2>/dev/null || true)
next_clicks 0 0.15
shot export-0.3s
shot export-2s
wait_window "書き出し" >/dev/null
t1=$(now)
shot export-done
watch_stop
figures "$t0" "$t1" "$out/watch-export.log"
set -- $clicks
echo "  run $((t1 - t0)) ms until \"File出力完了。\"; clicks on ＮＥＸＴ at $(($1 - t0)) and $(($2 - t0)) ms"
xdotool key Return
sleep 0.5
shot export-after
if [ -n "$prompt_before_clicks" ]; then
    echo "  the run ended before the clicks: nothing to check here"
elif [ "$before" = "$(shown)" ]; then
    echo "  the line shown, its number and length unchanged by the clicks"
else
    echo "  FAULT: the line shown changed after the run (clicks replayed?)"
fi
LC_ALL=C mawk '{ r = substr($0, 9, 5) substr($0, 1, 8); if (r != "" && r != last) { print r; last = r } }' \
    "$data" >"$out/expected.txt"
if cmp -s "$out/expected.txt" "$out/export.txt"; then
    echo "  output complete: $(wc -l <"$out/export.txt") records, the same bytes as mawk's"
else
    echo "  FAULT: the output differs from mawk's"
fi
rm -f "$out/expected.txt"

echo "== 3. The same export, with the window's close, Alt+Q and a click on Quiet during the run"
save_all "$out/export.txt"
watch_start watch-close.log
xdotool key Return
t0=$(now)
sleep 0.15
prompt_before_close=$(xdotool search --onlyvisible --name "^書き出し\$" 2>/dev/null || true)
wmctrl -i -c "$W"
asked=$(now)
sleep 0.1
xdotool key alt+q
sleep 0.1
click 60 $((menu / 2))  # Quiet in the menu bar
marked=""
while ! xdotool search --onlyvisible --name "^書き出し\$" >/dev/null 2>&1; do
    name=$(xprop -id "$W" _NET_WM_VISIBLE_NAME 2>/dev/null || true)
    case "$name" in *"Not Responding"* | *"not responding"*) marked="$name" ;; esac
    kill -0 "$kelvad_pid" 2>/dev/null || break
    sleep 0.2
done
t1=$(now)
shot close-done
watch_stop
figures "$t0" "$t1" "$out/watch-close.log"
if [ -n "$marked" ]; then
    echo "  FAULT: the window manager marked the window: $marked"
else
    echo "  the window manager never marked the window as not responding"
fi
if kill -0 "$kelvad_pid" 2>/dev/null; then
    echo "  close asked for $((asked - t0)) ms into a $((t1 - t0)) ms run; the window still there at its end"
else
    echo "  FAULT: the program ended during the run"
fi
sleep 0.5
xdotool key Return
answered=$(now)
for _ in $(seq 100); do kill -0 "$kelvad_pid" 2>/dev/null || break; sleep 0.05; done
if [ -n "$prompt_before_close" ]; then
    echo "  the run ended before the close was asked: nothing to check here"
elif kill -0 "$kelvad_pid" 2>/dev/null; then
    echo "  FAULT: the held close was not carried out"
else
    echo "  closed $(($(now) - answered)) ms after \"File出力完了。\" was answered"
fi
if cmp -s "$out/export.txt" <(LC_ALL=C mawk '{ r = substr($0, 9, 5) substr($0, 1, 8); if (r != "" && r != last) { print r; last = r } }' "$data"); then
    echo "  output complete"
else
    echo "  FAULT: the output differs from mawk's"
fi

echo "== 4. File > Open of a file whose lines end in CR alone, read as one line of 2 GiB"
crfile="$out/cr-only.txt"
head -c 2G "$data" | tr '\n' '\r' >"$crfile"
start_kelvad
menu_file o
answer Open "$(realpath "$crfile")"
wait_window "FILE選択" >/dev/null
watch_start watch-cr.log
sleep 0.3
xdotool key Return
t0=$(now)
sleep 3
watch_stop
t1=$(last_paint "$out/watch-cr.log")
figures "$t0" "$t1" "$out/watch-cr.log"
echo "  read $((t1 - t0)) ms until the status line went quiet"
shot cr-only-after
rm -f "$crfile"
echo "== screenshots and logs in $out"
