#!/usr/bin/env bash
# The whole benchmark in one run: builds KELVAD, generates CP932 data, times the peers and
# KELVAD's own commands on the same file, checks that both export the same bytes, and prints
# each figure's ratio next to its goal.
#
# usage: bench/run.sh [SIZE]      SIZE of the data file, default 1G (64M is also measured)
#   RUNS=n     runs per job, median counts (default 5)
#   BENCH_DIR  where the data files go (default: a new folder under /tmp, removed at the end)
set -euo pipefail
cd "$(dirname "$0")/.."
KELVAD_EXTRA_PACKAGES="mawk time" source scripts/setup.sh
export LC_ALL=C RUNS=${RUNS:-5}
size=${1:-1G}
text=TOKYO

dir=${BENCH_DIR:-}
if [[ -z $dir ]]; then
    dir=$(mktemp -d /tmp/kelvad-bench.XXXXXX)
    trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir/export"
echo "Generating $size and 64M of CP932 data in $dir ..."
build/bench/gen_data "$dir/data.txt" "$size" --text "$text" >/dev/null
build/bench/gen_data "$dir/small.txt" 64M --text "$text" >/dev/null
cat "$dir/data.txt" >/dev/null

echo "Timing the peers ..."
MEMCHR_COUNT=build/bench/memchr_count bench/peers.sh --tsv "$dir/data.txt" "$text" >"$dir/peers.tsv"
echo "Timing KELVAD ..."
NO_SNEXT_ALL=1 EXPORT_DIR=$dir/export build/bench/kelvad_bench --tsv "$dir/data.txt" "$text" "$dir/sparse.txt" \
    >"$dir/kelvad.tsv" 2>/dev/null
RUNS=1 build/bench/kelvad_bench --tsv "$dir/small.txt" "$text" >"$dir/small.tsv" 2>/dev/null

# The peers' exports, once more, to compare byte for byte.
grep -F "$text" "$dir/data.txt" | mawk '{print substr($0,9,5) substr($0,3,4)}' | uniq \
    >"$dir/peer_match.txt"
mawk '{r=substr($0,9,5) substr($0,3,4); if(r!=p){print r; p=r}}' "$dir/data.txt" \
    >"$dir/peer_all.txt"
same() { cmp -s "$1" "$2" && echo "same bytes" || echo "DIFFERENT BYTES"; }

awk -F'\t' -v match_check="$(same "$dir/peer_match.txt" "$dir/export/export_match.txt")" \
    -v all_check="$(same "$dir/peer_all.txt" "$dir/export/export_all.txt")" '
    FILENAME ~ /peers.tsv$/ { peer[$1] = $3; peerSeconds[$1] = $2; peerKiB[$1] = $4; next }
    FILENAME ~ /kelvad.tsv$/ { if ($1 == "peak_rss") rss = $2; else { app[$1] = $3; sec[$1] = $2; alloc[$1] = $4 }; next }
    FILENAME ~ /small.tsv$/ { if ($1 == "peak_rss") smallRss = $2; else smallSec[$1] = $2; next }
    function row(job, peerJob, label, goal, higher,   ratio) {
        ratio = app[job] / peer[peerJob]
        printf "| %s | %.0f | %s | %.0f | %.2f× | %s %.1f× | %s |\n", job, app[job], label,
            peer[peerJob], ratio, (higher ? "≥" : "≤"), goal, (ratio >= goal ? "met" : "NOT MET")
    }
    END {
        print "| KELVAD job | MB/s | compared with | MB/s | ratio | goal | |"
        print "|---|---:|---|---:|---:|---:|---|"
        row("search_nohit", "nohit_count", "`grep -F -c` (no match)", 1.0, 1)
        row("search_positional", "limit", "`read()`+`memchr` limit", 0.7, 1)
        row("export_match", "export_pipeline", "grep \\| mawk \\| uniq", 1.5, 1)
        row("export_all", "export_mawk_all", "mawk alone, 100%", 2.0, 1)
        printf "\n| other | figure | goal | |\n|---|---:|---:|---|\n"
        printf "| limit (read()+memchr) | %.0f MB/s | | |\n", peer["limit"]
        printf "| SEARCH then SNext to the end, 64 MiB file (each hit drawn) | %.2f s | | |\n", smallSec["search_snext_all"]
        printf "| search_nohit ÷ limit | %.2f× | | |\n", app["search_nohit"] / peer["limit"]
        printf "| export_match ÷ mawk alone | %.2f× | | |\n", app["export_match"] / peer["export_mawk"]
        r = rss / smallRss
        printf "| peak RSS, %s file ÷ 64 MiB file | %d ÷ %d KiB = %.2f× | ≤ 1.1× | %s |\n", "big", rss, smallRss, r, (r <= 1.1 ? "met" : "NOT MET")
        r = sec["back_top_end"] / sec["back_top_start"]
        printf "| BACK, BACK, TOP near the end ÷ near the start of a 4 GiB file | %.2f× | ≤ 2× | %s |\n", r, (r <= 2 ? "met" : "NOT MET")
        printf "| allocations in one export run | %d at 2%%, %d at 100%% | none per line | |\n", alloc["export_match"], alloc["export_all"]
        printf "| export at 2%%: KELVAD vs peers | %s | | |\n", match_check
        printf "| export at 100%%: KELVAD vs peers | %s | | |\n", all_check
    }' "$dir/peers.tsv" "$dir/kelvad.tsv" "$dir/small.tsv"
