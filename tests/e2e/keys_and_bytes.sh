#!/usr/bin/env bash
# The keys, the byte view and Qt in Japanese through the real window, driven from outside with
# xdotool on a virtual display with a window manager. What shows only as pixels (the status
# line, the overlay, the rank numbers, 55040002 in a 60-pixel memo, はい and いいえ) is saved as
# screenshots for a person to look at; everything else is checked here: the grid through a
# saved layout, the shortcuts by the prompts they bring, the export by its file, a million
# characters pasted by reading them back. Run by hand: needs xvfb, openbox, xdotool, xclip,
# imagemagick, and the ja_JP.UTF-8 locale for the last part.
#   tests/e2e/keys_and_bytes.sh [BUILD_DIR] [SHOT_DIR]
set -euo pipefail
TYPE_DELAY=40 PAUSE=0.4 DIALOG_PAUSE=0.6
source "$(dirname "$0")/driver.sh"
shots=${2:-$work}
mkdir -p "$shots"
# Waits for the prompt with this caption, then answers it with a key.
answer() {
    local box
    box=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1) || true
    if [[ -z $box ]]; then
        import -window root "$shots/no-prompt.png"
        echo "no prompt «$1»: see no-prompt.png" >&2
        exit 1
    fi
    [[ -n ${3:-} ]] && import -window root "$shots/$3.png"
    xdotool windowactivate --sync "$box"
    key "$2"
}
shot() { import -window root "$shots/$1.png"; }

# Three CP932 lines: double-byte names, half-width kana, double-byte places, a date.
python3 - "$work/people.txt" <<'PY'
import sys
lines = ["0001早坂太郎    ﾊﾔｻｶ ﾀﾛｳ  東京都港区        20240101",
         "0002山田花子    ﾔﾏﾀﾞ ﾊﾅｺ  大阪府大阪市      20231215",
         "0003佐藤一郎    ｻﾄｳ ｲﾁﾛｳ  北海道札幌市      20220707"]
open(sys.argv[1], "wb").write(b"".join(l.encode("cp932") + b"\r\n" for l in lines))
PY

start env LANG=C.UTF-8
key ctrl+o && dialog "$work/people.txt" && answer 'FILE選択' y && answer '抽出条件' Return
echo "Ctrl+O: File > Open"

# Typing 5, Tab, 6, Tab, 7, Tab, 8 from row 3 fills rows 3 and 4.
cell 3 1 && typed 5 && key Tab && typed 6 && key Tab && typed 7 && key Tab && typed 8
key Return
shot grid-typed
key alt+f && key l && dialog "$work/grid.json"
python3 - "$work/grid.json" <<'PY'
import json, sys
fields = json.load(open(sys.argv[1], encoding="utf-8"))["fields"]
got = [(f["position"], f["length"]) for f in fields[:5]]
assert got == [("", ""), ("", ""), ("5", "6"), ("7", "8"), ("", "")], got
print("grid: 5 Tab 6 Tab 7 Tab 8 from row 3 filled rows 3 and 4")
PY

# Fields: No1 the number, No2 from the second byte of 東 to the first of 港.
cell 3 1 && key Delete && key Tab && key Delete && key Tab && key Delete && key Tab && key Delete
cell 1 1 && typed 1 && key Tab && typed 4 && key Tab && typed 28 && key Tab && typed 6
key Return
click 190 245 && key ctrl+a && typed 1                 # rank of No1
click 300 100 && key Home
for _ in $(seq 12); do xdotool key Right; done         # after 0001 早坂太郎 and 4 blanks
pause && shot caret-before-kana                        # 位置 17 0xCA「ﾊ」
for _ in $(seq 4); do xdotool key Right; done          # after ﾊﾔｻｶ
pause && shot caret-after-kana                         # 位置 21 0x20
for _ in $(seq 7); do xdotool key Right; done
pause && shot caret-in-split-field                     # 位置 29, No2, its split described
key shift+Right shift+Right shift+Right
shot selection                                         # 選択 位置 29 長さ 6

# Return in 検索文字 is SEARCH, F3 is SNext: two hits, then the end.
click 115 57 && typed 000 && key Return && answer '検索文字' y
key F3 && key F3 && key F3 && answer 'データ最終' Return
echo "Return in 検索文字 and F3: SEARCH, SNext, SNext, the end"

# Return on a focused button presses it: ＴＯＰ (Shift+Tab from 検索文字), then the export.
click 115 57 && key shift+Tab && key Return
shot top-by-return
key ctrl+s && answer '書き出し確認' y
dialog "$work/out.txt" && answer 'FILE選択' y && answer '書き出し' Return
printf '0001\n0002\n0003\n' | cmp - "$work/out.txt"
echo "Ctrl+S: File > Save wrote the three records"

# A million characters pasted into each one-line memo, 検索文字, a grid cell and Memo1, read
# back through the selection the select-all after the paste makes. While the window fetches
# the clipboard it may still answer with the selection before, so it is asked until it
# answers with the pasted text; the time includes the transfers both ways.
paste_into() {
    local want t0 t1 n=0 tries=0
    want=$(wc -m <"$1")
    xclip -selection clipboard -i <"$1"
    until [[ $(xclip -o -selection clipboard | wc -m) == "$want" ]]; do pause 0.1; done
    click "$2" "$3"
    [[ -n ${4:-} ]] && key F2
    xdotool key ctrl+a
    t0=$(date +%s.%N)
    xdotool key ctrl+v ctrl+a
    while [[ $n != "$want" && $tries -lt 100 ]]; do
        n=$(timeout 60 xclip -o -selection primary | wc -m)
        tries=$((tries + 1))
    done
    t1=$(date +%s.%N)
    [[ $n == "$want" ]] || { echo "pasted $want at $2,$3, read back $n" >&2; exit 1; }
    printf 'paste of %s characters at %s,%s: %.2f s (with the transfers)\n' "$want" "$2" "$3" \
        "$(echo "$t1 - $t0" | bc)"
}
python3 -c "open('$work/p3.txt','w').write('7' * 300000); open('$work/p6.txt','w').write('7' * 1000000)"
paste_into "$work/p3.txt" 595 520                      # 抽出数
for at in "595 520" "272 57" "322 57" "480 57" "555 57" "360 520" "460 520" "530 520" \
    "115 57" "300 100"; do
    paste_into "$work/p6.txt" $at
done
paste_into "$work/p6.txt" 557 257 F2                   # a cell, being typed into
shot pasted
key Escape
key alt+q
wait "$pid"

# 55040002 in the 60-pixel memo of the last line read.
python3 - "$work/big.txt" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for _ in range(55):
        f.write(b"x\n" * 1000000)
    f.write(b"x\n" * 40001)
PY
start env LANG=C.UTF-8
cell 1 1 && typed 1 && key Tab && typed 1 && key Return
click 190 245 && key ctrl+a && typed 1
key ctrl+o && dialog "$work/big.txt" && answer 'FILE選択' y
key ctrl+s && answer '書き出し確認' y && dialog "$work/big-out.txt" && answer 'FILE選択' y
answer '書き出し' Return counts-55040002
echo "export of 55040001 lines: counts in counts-55040002.png"
key alt+q
wait "$pid"

# Qt in Japanese: the prompt's buttons read はい(Y) and いいえ(N), and Y and N answer.
if locale -a | grep -qi '^ja_JP.utf-\?8$'; then
    start env LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
    cell 1 1 && typed 1 && key Tab && typed 4 && key Return
    click 190 245 && key ctrl+a && typed 1
    key ctrl+o && pause && shot ja-open-dialog && dialog "$work/people.txt"
    answer 'FILE選択' y ja-prompt
    key ctrl+s && answer '書き出し確認' y && dialog "$work/ja.txt" && answer 'FILE選択' n
    [[ ! -e $work/ja.txt ]]
    key ctrl+s && answer '書き出し確認' y && dialog "$work/ja.txt" && answer 'FILE選択' y
    answer '書き出し' Return
    printf '0001\n0002\n0003\n' | cmp - "$work/ja.txt"
    echo "ja_JP.UTF-8: N answered No, Y answered Yes; buttons in ja-prompt.png"
    key alt+q
    wait "$pid"
else
    echo "ja_JP.UTF-8: no such locale here, skipped"
fi
echo "keys and bytes through the real window: all passed; screenshots in $shots"
