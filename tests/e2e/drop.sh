#!/usr/bin/env bash
# A file whose name is CP932, not UTF-8, dragged from another program onto the real window:
# File > Open's prompt comes, and File > Save then exports the file's records, so the file was
# read by its own bytes. Run by hand: needs xvfb, openbox, xdotool and qt6-base-dev.
#   tests/e2e/drop.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/driver.sh"
here=$(dirname "$(realpath "$0")")
g++ -std=c++20 -fPIC "$here/drag_source.cpp" -o "$work/drag_source" \
    $(pkg-config --cflags --libs Qt6Widgets)
answer() {  # the prompt with this caption, answered with Return (its default button)
    local box
    box=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
    xdotool windowactivate --sync "$box"
    key Return
}

name=$(printf '\x83\x65\x83\x58\x83\x67.txt')  # テスト.txt in CP932
printf 'ABCDEFGHIJ\nKLMNOPQRST\n' >"$work/$name"
printf '{"kelvad-layout": 1, "fields": [{"position": "3", "length": "4"}], "ranks": ["1"]}' \
    >"$work/fields.json"

start
key alt+f && key y && dialog "$work/fields.json"

uri="file://$(python3 -c 'import os, sys, urllib.parse; print(urllib.parse.quote(os.fsencode(sys.argv[1])))' "$work/$name")"
"$work/drag_source" "$uri" &
xdotool search --sync --onlyvisible --name '^drag-source$' >/dev/null
pause 1
xdotool mousemove 80 80 && pause 0.3 && xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((80 + (x0 + 300 - 80) * step / 8)) $((80 + (y0 + 140 - 80) * step / 8))
    pause 0.2
done
xdotool mouseup 1
answer 'FILE選択'                                   # File > Open's "選択したfileを読込みます"
xdotool windowactivate --sync "$wid"
key alt+f && key s
answer '書き出し確認'                               # "すべてのデータを書き出します"
dialog "$work/out.txt"
answer 'FILE選択'                                   # "選択したfileで書き出します"
answer '書き出し'                                   # "File出力完了。"
[[ $(cat "$work/out.txt") == $'CDEF\nMNOP' ]] || { echo "exported: $(cat "$work/out.txt")"; exit 1; }
[[ -e "$work/$name" ]] || { echo "the dragged file is gone"; exit 1; }
echo "a CP932 name dropped on the window: opened by its bytes and exported"
