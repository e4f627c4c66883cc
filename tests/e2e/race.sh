#!/usr/bin/env bash
# The input can never be emptied, driven through the real window: the output path made a
# symlink or a hard link to the input while "選択したfileで書き出します" is showing, and the input
# opened through an overlay mount and saved to in the lower folder. Each is refused with
# "読み込み中のFileには書き出せません。" and the input keeps its checksum. The overlay case needs
# root (it is skipped otherwise). Run by hand: needs xvfb, openbox, xdotool.
#   tests/e2e/race.sh [BUILD_DIR]
set -euo pipefail
TYPE_DELAY=40
source "$(dirname "$0")/driver.sh"
cleanup() { umount "$work/m" 2>/dev/null || true; }
prompt() {  # waits for the prompt with this caption and brings it to the front
    local box
    box=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1) ||
        { echo "FAIL: no prompt \"$1\""; exit 1; }
    xdotool windowactivate --sync "$box"
}

printf '{"kelvad-layout": 1, "fields": [{"position": "1", "length": "3"}], "ranks": ["1"]}' \
    >"$work/fields.json"

# Opens `input`, then File > Save to `output`; `between` runs while the last question shows.
attempt() {
    local input=$1 output=$2 between=$3 sum
    sum=$(sha256sum <"$input")
    "$kelvad" >/dev/null 2>&1 &
    local pid=$!
    local wid
    wid=$(xdotool search --sync --onlyvisible --pid "$pid" --name 'ＫＥＬＶＡＤ' | head -1)
    pause 1
    xdotool windowactivate --sync "$wid"
    key alt+f && key y && dialog "$work/fields.json"
    key ctrl+o && dialog "$input"
    prompt 'FILE選択' && key Return
    key ctrl+s
    prompt '書き出し確認' && key Return
    dialog "$output"
    if [[ $between != early ]]; then
        prompt 'FILE選択'
        $between
        key Return
    fi
    prompt 'エラー'
    xdotool getactivewindow getwindowname | grep -q 'エラー'
    key Return
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [[ $(sha256sum <"$input") == "$sum" ]] || { echo "FAIL: $input changed"; exit 1; }
    echo "refused, input unchanged: $between"
}

printf 'L01 AB\nL02 AB\nL03 AB\n' >"$work/in.txt"
attempt "$work/in.txt" "$work/race1.txt" "ln -s $work/in.txt $work/race1.txt"
attempt "$work/in.txt" "$work/race2.txt" "ln $work/in.txt $work/race2.txt"

if [[ $(id -u) -eq 0 ]] && mkdir -p "$work"/{l,u,w,m} && cp "$work/in.txt" "$work/l/" &&
    mount -t overlay overlay -o "lowerdir=$work/l,upperdir=$work/u,workdir=$work/w" "$work/m"; then
    attempt "$work/m/in.txt" "$work/l/in.txt" early
    umount "$work/m"
else
    echo "overlay: skipped (mounting is not allowed here)"
fi
