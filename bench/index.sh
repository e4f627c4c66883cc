#!/usr/bin/env bash
# The line index, Go to line and the records table against their goals, in interleaved rounds
# (every job once a round; the median counts, the range shows the noise). bench/run.sh calls it
# once it has built everything and made the data files; alone, build first.
#
# usage: bench/index.sh BIG SMALL [ROUNDS]
#   BIG    the cached file the figures are of (run.sh: gen_4G.txt); never evicted
#   SMALL  the file the memory figure is held against (run.sh: gen_64M.txt)
#   ROUNDS default 7
# The cold rows read a copy of BIG of their own (made once, kept beside it), evicted from the
# page cache before each read.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
big=$1 small=$2 rounds=${3:-7}
bench=build/bench/kelvad_index_bench
layout=examples/sample.layout.json
[[ -x $bench ]] || { echo "index.sh: build first ($bench)" >&2; exit 1; }
copy=$(dirname "$big")/index_cold_copy.txt
if [[ ! -s $copy || $(stat -c %s "$copy") != $(stat -c %s "$big") ]]; then
    cp "$big" "$copy"
    sync
fi
tmp=$(mktemp -d "$(dirname "$big")/index.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Wall seconds of a command into $tmp/NAME; its output into $tmp/NAME.out.
Wall() {
    local name=$1 start end
    shift
    start=${EPOCHREALTIME/./}
    "$@" >"$tmp/$name.out"
    end=${EPOCHREALTIME/./}
    echo "$((end - start))e-6" >>"$tmp/$name"
}
# Field N of a bench line into $tmp/NAME.
Field() { cut -f"$2" "$tmp/$3.out" >>"$tmp/$1"; }
Median() { sort -g "$tmp/$1" | mawk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
Range() { sort -g "$tmp/$1" | mawk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.3g–%.3g", lo, hi}'; }

for ((round = 1; round <= rounds; ++round)); do
    Wall wc wc -l "$big"
    Wall index.wall "$bench" "$big" index
    Field index.s 1 index.wall
    Field anon.big 3 index.wall
    "$bench" "$small" index >"$tmp/small.out"
    Field anon.small 3 small
    "$bench" "$big" goto_last --layout "$layout" 2>/dev/null >"$tmp/goto.out"
    Field goto.last 1 goto
    Field goto.trip 2 goto
    Field goto.median 3 goto
    Field goto.worst 4 goto
    "$bench" "$big" table --layout "$layout" 2>/dev/null >"$tmp/table.out"
    Field page.median 1 table
    Field page.worst 2 table
    Field page.read 3 table
    Field page.paint 4 table
    Field table.anon.big 6 table
    "$bench" "$small" table --layout "$layout" 2>/dev/null >"$tmp/table.small.out"
    Field table.anon.small 6 table.small
    # Cold: dd of the evicted copy, then the index of it evicted again.
    "$bench" "$copy" evict >>"$tmp/resident"
    Wall dd dd if="$copy" of=/dev/null bs=16M status=none
    "$bench" "$copy" cold >"$tmp/cold.out"
    Field cold.s 1 cold
    "$bench" "$copy" evict >>"$tmp/resident"
done

echo
echo "Line index, Go to line and records table ($(basename "$big"), $(cut -d' ' -f1 "$tmp/wc.out") lines; $rounds rounds, median (range)):"
echo
echo "| figure | measured | goal | |"
echo "|---|---:|---|---|"
mawk -v wc="$(Median wc)" -v k="$(Median index.s)" -v w="$(Median index.wall)" \
    -v r="$(Range index.s)" -v rw="$(Range wc)" 'BEGIN {
    printf "| index of the cached file: speed ÷ wc -l (%.3f s, %s; index in-process %.3f s, %s; whole process %.3f s) | %.2f× (%.2f× by process) | ≥ 3× | %s |\n", wc, rw, k, r, w, wc / k, wc / w, (wc / k >= 3) ? "met" : "NOT MET"
}'
mawk -v dd="$(Median dd)" -v k="$(Median cold.s)" -v r="$(Range cold.s)" -v rd="$(Range dd)" 'BEGIN {
    printf "| cold index of an evicted copy: speed ÷ dd bs=16M of it (dd %.2f s, %s; index %.2f s, %s) | %.2f× | ≥ 0.95× | %s |\n", dd, rd, k, r, dd / k, (dd / k >= 0.95) ? "met" : "NOT MET"
}'
echo "(of the copy, pages still resident after an eviction, at most: $(sort -g "$tmp/resident" | tail -1))"
mawk -v g="$(Median goto.last)" -v wc="$(Median wc)" -v t="$(Median goto.trip)" -v r="$(Range goto.last)" 'BEGIN {
    printf "| Go to the last line, no index yet, through the window: s (%s) against wc -l + the window'"'"'s round trip (%.3f + %.4f s) | %.3f s | ≤ %.3f s | %s |\n", r, wc, t, g, wc + t, (g <= wc + t) ? "met" : "NOT MET"
}'
mawk -v m="$(Median goto.median)" -v w="$(Median goto.worst)" -v r="$(Range goto.worst)" 'BEGIN {
    printf "| Go to any of 25 lines once indexed, in-process: median / worst ms (worst: %s) | %.2f / %.2f ms | ≤ 50 ms | %s |\n", r, m, w, (w <= 50) ? "met" : "NOT MET"
}'
mawk -v m="$(Median page.median)" -v w="$(Median page.worst)" -v r="$(Range page.worst)" \
    -v rd="$(Median page.read)" -v p="$(Median page.paint)" 'BEGIN {
    printf "| a table page never read before, 9 places, offscreen: median / worst ms (worst: %s; of a page: reading %.2f ms, painting read rows %.2f ms) | %.2f / %.2f ms | ≤ 16 ms | %s |\n", r, rd, p, m, w, (w <= 16) ? "met" : "NOT MET"
}'
mawk -v b="$(Median anon.big)" -v s="$(Median anon.small)" -v r="$(Range anon.big)" 'BEGIN {
    printf "| peak RssAnon with the index, KiB (%s; %d on 64 MiB) | %d | ≤ %d | %s |\n", r, s, b, s + 8192, (b <= s + 8192) ? "met" : "NOT MET"
}'
mawk -v b="$(Median table.anon.big)" -v s="$(Median table.anon.small)" 'BEGIN {
    printf "| RssAnon with the table open over it, KiB (%d on 64 MiB) | %d | ≤ %d | %s |\n", s, b, s + 8192, (b <= s + 8192) ? "met" : "NOT MET"
}'
