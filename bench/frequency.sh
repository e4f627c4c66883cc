#!/usr/bin/env bash
# The frequency of a field's values on the realistic file, against mawk counting the same
# slice: kelvad-inspect as it ships (all workers), and kelvad_frequency (the same count and
# output, one worker or all), in interleaved rounds (every job once a round; the median
# counts), peak RSS of each, the tables checked byte for byte against mawk's sorted the same way,
# the time until the frequency window first shows counted lines (offscreen), and for the ID the
# longest the window's GUI thread was held during the count and the spacing of its partial tables.
#
# usage: bench/frequency.sh FILE [ROUNDS]    (bench/run.sh calls it; needs build/ built)
#   FILE    the realistic file of shared/bench/gen_fixed.py (121 bytes a line)
#   ROUNDS  default 5
#
# The slices: 9:5 the city code (15 values), 3:4 the branch (8,192 values), 15:10 the ID (one
# value a line: 8.8 million on the 1 GiB file).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
file=$1
rounds=${2:-5}
inspect=build/kelvad-inspect
count=build/bench/kelvad_frequency
window=build/bench/kelvad_frequency_window
for program in "$inspect" "$count" "$window"; do
    [[ -x $program ]] || { echo "frequency.sh: build $program first" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvad-frequency.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
slices=(9:5 3:4 15:10)

# Runs a command once: wall seconds to $tmp/NAME.s, peak RSS (KiB) to $tmp/NAME.rss.
Time() {
    local name=$1
    shift
    local start end
    start=${EPOCHREALTIME/./}
    /usr/bin/time -f "%M" -o "$tmp/$name.time" sh -c "$*" >"$tmp/$name.stdout"
    end=${EPOCHREALTIME/./}
    echo "$(((end - start)))e-6" >>"$tmp/$name.s"
    tail -n 1 "$tmp/$name.time" >>"$tmp/$name.rss"
}
Median() { sort -g "$tmp/$1" | mawk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }
Spread() { sort -g "$tmp/$1" | mawk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.2f–%.2f", lo, hi}'; }

cat "$file" >/dev/null
echo "Frequency: $rounds rounds on $(basename "$file") ..."
for ((round = 1; round <= rounds; ++round)); do
    for s in "${slices[@]}"; do
        p=${s%:*} l=${s#*:} n=${s/:/_}
        Time "$n.mawk" "mawk '{c[substr(\$0,$p,$l)]++} END {for (k in c) print c[k] \"\\t\" k}' '$file' >'$tmp/$n.mawk.out'"
        Time "$n.inspect" "$inspect frequency --slice $s '$file' >'$tmp/$n.inspect.out' 2>/dev/null"
        for w in 1 0; do
            Time "$n.$w" "$count '$file' $s --workers $w --out '$tmp/$n.$w.out'"
        done
        # The window: ms until its table first shows counted lines, then until it is done.
        if [[ $s != 9:5 ]]; then
            Time "$n.window.run" "$window '$file' '$s' 2>/dev/null"
            cp "$tmp/$n.window.run.stdout" "$tmp/$n.window.line"
            cut -f1 "$tmp/$n.window.line" >>"$tmp/$n.window"
            cut -f4 "$tmp/$n.window.line" >>"$tmp/$n.stall"
            cut -f6 "$tmp/$n.window.line" >>"$tmp/$n.spacing"
        fi
    done
done

# Byte for byte: mawk's table sorted by count (highest first), ties by the value's bytes.
checks=""
for s in "${slices[@]}"; do
    n=${s/:/_}
    sort -t "$(printf '\t')" -k1,1nr -k2,2 "$tmp/$n.mawk.out" >"$tmp/$n.expected"
    for k in inspect 1 0; do
        cmp -s "$tmp/$n.expected" "$tmp/$n.$k.out" || checks+=" $s.$k"
    done
done

echo
echo "| frequency of a field (median of $rounds; range) | distinct | one worker | all workers | kelvad-inspect | goal | |"
echo "|---|---:|---:|---:|---:|---|---|"
for s in "${slices[@]}"; do
    n=${s/:/_}
    distinct=$(cut -f4 "$tmp/$n.0.stdout")
    m=$(Median "$n.mawk.s")
    mawk -v m="$m" -v k1="$(Median "$n.1.s")" -v k0="$(Median "$n.0.s")" -v ki="$(Median "$n.inspect.s")" \
        -v s="$s" -v d="$distinct" -v r1="$(Spread "$n.1.s")" -v r0="$(Spread "$n.0.s")" 'BEGIN {
        if (d <= 100000) { g1 = 1.5; g0 = 7 } else { g1 = 0; g0 = 5 }
        ok = (m / k1 >= g1 && m / k0 >= g0 && m / ki >= g0) ? "met" : "NOT MET"
        goal = (g1 > 0) ? sprintf("≥ %.1f× / ≥ %d× mawk", g1, g0) : sprintf("≥ %d× mawk (all)", g0)
        printf "| --slice %s: speed ÷ mawk (%.2f s; KELVAD %s / %s s) | %d | %.2f× | %.2f× | %.2f× | %s | %s |\n", s, m, r1, r0, d, m / k1, m / k0, m / ki, goal, ok
    }'
done
n=15_10
mawk -v m="$(Median "$n.mawk.rss")" -v k1="$(Median "$n.1.rss")" -v k0="$(Median "$n.0.rss")" \
    -v ki="$(Median "$n.inspect.rss")" 'BEGIN {
    ok = (k0 <= m && ki <= m) ? "met" : "NOT MET"
    printf "| --slice 15:10: peak RSS ÷ mawk'"'"'s (KiB: mawk %d; KELVAD %d / %d / %d) | | %.2f× | %.2f× | %.2f× | ≤ 1.0× | %s |\n", m, k1, k0, ki, k1 / m, k0 / m, ki / m, ok
}'
mawk -v k="$(Median "15_10.window.run.rss")" \
    -v r="$(sort -g "$tmp/15_10.window.run.rss" | mawk 'NR == 1 {lo = $1} {hi = $1} END {printf "%d–%d", lo, hi}')" \
    -v ki="$(Median "15_10.inspect.rss")" 'BEGIN {
    printf "| the window on --slice 15:10, counted and then sorted by value: peak RSS (KiB; range %s) | | | %d | %.2f× kelvad-inspect | | |\n", r, k, k / ki
}'
for s in 3:4 15:10; do
    n=${s/:/_}
    mawk -v w="$(Median "$n.window")" -v r="$(Spread "$n.window")" -v s="$s" 'BEGIN {
        printf "| the window'"'"'s first counted lines, --slice %s (ms after it opens; range %s) | | | %.0f ms | | ≤ 100 ms | %s |\n", s, r, w, (w >= 0 && w <= 100) ? "met" : "NOT MET"
    }'
done
n=15_10
mawk -v w="$(Median "$n.stall")" -v r="$(Spread "$n.stall")" -v g="$(Median "$n.spacing")" -v gr="$(Spread "$n.spacing")" 'BEGIN {
    printf "| the window during the count of --slice 15:10: longest GUI stall (ms; range %s) | | | %.0f ms | | ≤ 100 ms | %s |\n", r, w, (w <= 100) ? "met" : "NOT MET"
    printf "| the window during the count of --slice 15:10: partial tables apart, median (ms; range %s) | | | %.0f ms | | ≤ 100 ms | %s |\n", gr, g, (g <= 100) ? "met" : "NOT MET"
}'
if [[ -z $checks ]]; then
    echo "Frequency tables: the same bytes as mawk's, sorted by count then bytes (every slice, one worker and all, kelvad-inspect)"
else
    echo "FREQUENCY TABLES DIFFER from mawk's:$checks"
    exit 1
fi
