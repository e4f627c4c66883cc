#!/usr/bin/env bash
# Times the peer tools (grep, mawk) on one file in one run, next to the read limit, so that
# ratios taken from one run can be compared; absolute times drift between runs on these machines.
#
# usage: bench/peers.sh [--tsv] FILE TEXT
#   TEXT          5 bytes (letters, digits, a few marks) searched for as the app does
#   RUNS=n        runs per job; the median counts (default 5)
#   MEMCHR_COUNT  a prebuilt memchr_count; otherwise one is built with g++ -O2 in the temp dir
#   NOHIT         a text FILE lacks, for the no-match job (default NOHIT, which gen_data keeps out)
# Prints a markdown table; with --tsv, lines of job<TAB>seconds<TAB>MBps<TAB>peakKiB instead.
# MB/s counts 10^6 bytes of FILE per second; peak KiB is the largest single process of a job.
# Jobs run round-robin, so slow drift of the machine spreads over all of them alike.
set -euo pipefail
export LC_ALL=C

Die() { echo "peers.sh: $*" >&2; exit 1; }

tsv=false
if [[ ${1-} == --tsv ]]; then
    tsv=true
    shift
fi
(( $# == 2 )) || Die "usage: peers.sh [--tsv] FILE TEXT"
file=$1
text=$2
runs=${RUNS:-5}
nohit=${NOHIT:-NOHIT}
[[ -r $file ]] || Die "cannot read $file"
# Both texts are pasted into shell and awk programs.
for t in "$text" "$nohit"; do
    [[ $t =~ ^[A-Za-z0-9][A-Za-z0-9_.,:@%+=-]*$ ]] || Die "unsafe text: $t"
done
(( ${#text} == 5 )) || Die "TEXT must be 5 bytes long: the positional job compares bytes 9-13"
[[ $runs =~ ^[1-9][0-9]*$ ]] || Die "RUNS must be a positive number"
[[ -x /usr/bin/time ]] || Die "needs /usr/bin/time (apt-get install -y time)"
command -v mawk >/dev/null || Die "needs mawk (apt-get install -y mawk)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
counter=${MEMCHR_COUNT:-}
if [[ -z $counter ]]; then
    counter=$tmp/memchr_count
    g++ -O2 -std=c++20 "$(dirname "$(readlink -f "$0")")/memchr_count.cpp" -o "$counter"
fi
export F=$file OUT=$tmp/out COUNTER=$counter

# One job a line, a trailing backslash continues it (hence read without -r).
names=()
declare -A commands
# shellcheck disable=SC2162
while read name command; do
    names+=("$name")
    command=${command//@T@/$text}
    commands[$name]=${command//@N@/$nohit}
done <<'JOBS'
limit           "$COUNTER" "$F"
nohit_count     LC_ALL=C grep -F -c @N@ "$F"
last_match      LC_ALL=C grep -F -n @T@ "$F" | tail -1
positional      LC_ALL=C mawk 'substr($0,9,5)=="@T@"{n=NR} END{print n}' "$F"
export_pipeline LC_ALL=C grep -F @T@ "$F" | LC_ALL=C mawk '{print substr($0,9,5) substr($0,3,4)}' \
| uniq > "$OUT"
export_mawk     LC_ALL=C mawk 'index($0,"@T@"){r=substr($0,9,5) substr($0,3,4); \
if(r!=p){print r; p=r}}' "$F" > "$OUT"
export_mawk_all LC_ALL=C mawk '{r=substr($0,9,5) substr($0,3,4); if(r!=p){print r; p=r}}' "$F" \
> "$OUT"
JOBS

# Runs one job once: appends its seconds and peak KiB, and on the last run notes what it found.
RunJob() {
    local name=$1 last=$2 start end status
    start=${EPOCHREALTIME/./}
    status=0
    /usr/bin/time -f %M -o "$tmp/rss" sh -c "${commands[$name]}" >"$tmp/stdout" || status=$?
    end=${EPOCHREALTIME/./}
    # grep -c exits 1 when it finds nothing, which is the point of the no-match job.
    (( status <= 1 )) || Die "$name failed (exit $status): ${commands[$name]}"
    echo "$(( end - start ))" >>"$tmp/$name.us"
    tail -n 1 "$tmp/rss" >>"$tmp/$name.kib"
    $last || return 0
    case $name in
        export_*) echo "$(wc -l <"$OUT") records" ;;
        last_match) echo "line $(cut -d: -f1 "$tmp/stdout")" ;;
        positional) echo "line $(cat "$tmp/stdout")" ;;
        *) cat "$tmp/stdout" ;;
    esac >"$tmp/$name.found"
}

cat "$file" >/dev/null
for (( run = 1; run <= runs; ++run )); do
    last=false
    (( run == runs )) && last=true
    for name in "${names[@]}"; do
        RunJob "$name" "$last"
    done
done
[[ $(cat "$tmp/nohit_count.found") == 0 ]] || echo "peers.sh: warning: $nohit occurs in $file" >&2

Median() {
    sort -n "$1" | mawk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'
}
bytes=$(stat -c %s "$file")
limitUs=$(Median "$tmp/limit.us")
if ! $tsv; then
    echo "$file: $bytes bytes, $(cat "$tmp/limit.found") LF; median of $runs runs;" \
        "$(grep --version | head -n 1), $(mawk -W version 2>&1 | head -n 1)"
    echo
    echo "| job | command (F = file) | MB/s | time ÷ limit | peak KiB | found |"
    echo "|---|---|---:|---:|---:|---|"
fi
for name in "${names[@]}"; do
    us=$(Median "$tmp/$name.us")
    kib=$(sort -n "$tmp/$name.kib" | tail -n 1)
    read -r seconds mbps ratio < <(mawk -v us="$us" -v lim="$limitUs" -v b="$bytes" \
        'BEGIN {printf "%.6f %.0f %.2f\n", us / 1e6, b / us, us / lim}')
    if $tsv; then
        printf '%s\t%s\t%s\t%s\n' "$name" "$seconds" "$mbps" "$kib"
        continue
    fi
    shown=${commands[$name]//\"\$F\"/F}
    shown=${shown//\"\$OUT\"/out}
    shown=${shown//\"\$COUNTER\"/memchr_count}
    printf "| %s | \`%s\` | %s | %s | %s | %s |\n" \
        "$name" "${shown//|/\\|}" "$mbps" "$ratio" "$kib" "$(cat "$tmp/$name.found")"
done
