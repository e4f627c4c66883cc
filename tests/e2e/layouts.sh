#!/usr/bin/env bash
# The layout files through the real window, driven from outside with xdotool on a virtual
# display: type texts, File > Save layout…, Quiet, start again, File > Open layout…, and the
# texts are back exactly (saved again, the file is the same bytes); a broken layout file
# brings its prompt and changes nothing. Run by hand: needs xvfb, openbox and xdotool.
#   tests/e2e/layouts.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/driver.sh"

start
click 115 57 && typed '東京〜①髙A'                    # 検索文字: a JIS-style wave dash, NEC, IBM
click 270 57 && typed '12' && key Return               # 位置 with a line break typed into it
click 320 57 && typed '5'                              # 長さ
click 595 520 && key ctrl+a && typed '+007'            # 抽出数
cell 1 1 && typed '9' && key Return
cell 1 2 && typed '5' && key Return
cell 2 1 && typed 'ａ' && key Return                   # not a number: kept as typed
cell 12 2 && typed '３' && key Return
click 190 245 && key ctrl+a && typed '1'               # rank of No1
click 215 245 && key ctrl+a BackSpace                  # rank of No2 left empty
click 465 245 && key ctrl+a && typed '13'              # rank of No12
[[ -n ${KELVAD_E2E_SHOT:-} ]] && import -window root "${KELVAD_E2E_SHOT%.png}-typed.png"
key alt+f && key l && dialog "$work/saved.json"
python3 - "$work/saved.json" <<'PY'
import json, sys
layout = json.load(open(sys.argv[1], encoding="utf-8"))
expected = {"text": "東京〜①髙A", "position": "12\n", "length": "5"}
assert layout["kelvad-layout"] == 1, layout
assert layout["search"] == expected, layout["search"]
assert layout["count"] == "+007", layout["count"]
assert layout["fields"][0] == {"position": "9", "length": "5"}, layout["fields"][0]
assert layout["fields"][1] == {"position": "ａ", "length": ""}, layout["fields"][1]
assert layout["fields"][11] == {"position": "", "length": "３"}, layout["fields"][11]
assert layout["ranks"] == ["1", ""] + ["0"] * 9 + ["13"], layout["ranks"]
print("saved: every typed text in the file")
PY
key alt+q
wait "$pid"

start
key alt+f && key y && dialog "$work/saved.json"
key alt+f && key l && dialog "$work/restored.json"
cmp "$work/saved.json" "$work/restored.json"
echo "restored: saved again after a restart, the same bytes"

python3 -c 'import json; print(json.dumps({"kelvad-layout": 1, "fields": [{}] * 13}))' \
    >"$work/broken.json"
key alt+f && key y && dialog "$work/broken.json"
prompt=$(xdotool search --sync --onlyvisible --name '^レイアウト$' | head -1)
import -window root "${KELVAD_E2E_SHOT:-$work/prompt.png}"
xdotool windowactivate --sync "$prompt" && key Return
key alt+f && key l && dialog "$work/after-broken.json"
cmp "$work/saved.json" "$work/after-broken.json"
echo "broken: its prompt came, and nothing changed"
key alt+q
wait "$pid"
echo "layouts through the real window: all passed"
