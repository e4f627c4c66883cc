#!/usr/bin/env bash
# The whole benchmark in one run: builds KELVAD and the driver of the code before the worker
# scans (the baseline), makes the data files, times KELVAD's commands and the peers in
# interleaved rounds (every job once a round; the median counts), checks that KELVAD exports the
# same bytes as the peers, and prints each figure next to its goal.
#
# usage: bench/run.sh [--quick]
#   --quick    256 MiB files, 3 rounds, a 1 GiB big file (4 GiB without): for development
#   ROUNDS=n   rounds (default 7, at least 7 for the goals)
#   BENCH_DIR  where the data files are made and kept (default /work/bench-data when /work is
#              writable, else /var/tmp/kelvad-bench); never inside the repository
#
# G is the project's generated file (gen_data: random kanji, kana and letters), R a realistic
# one (shared/bench/gen_fixed.py: names, addresses, codes). Both are 121 bytes a line with TOKYO
# at bytes 9-13 in about 1% of lines and elsewhere in another 1%. B is a big G, kept in the page
# cache (it is never dropped, others may be reading it); C a copy of B that the cold rounds drop
# before each job.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
KELVAD_EXTRA_PACKAGES="ripgrep mawk time util-linux python3" source scripts/setup.sh
export LC_ALL=C

quick=false
[[ ${1-} == --quick ]] && quick=true
if $quick; then
    size_mib=256 rounds=${ROUNDS:-3} big=1G
else
    size_mib=1024 rounds=${ROUNDS:-7} big=4G
fi
# The code before the worker scans: the figures "today" compares with.
baseline_commit=a279060
text=TOKYO

if [[ -z ${BENCH_DIR:-} ]]; then
    if [[ -w /work ]]; then BENCH_DIR=/work/bench-data; else BENCH_DIR=/var/tmp/kelvad-bench; fi
fi
dir=$BENCH_DIR
mkdir -p "$dir/out"
tmp=$(mktemp -d "$dir/run.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
bench=build/bench/kelvad_bench
limits=build/bench/kelvad_limits
batch=build/kelvad-export
# The batch export of the peers' records: bytes 9-13, then 3-6, of the lines holding TEXT.
layout=$tmp/bench.layout.json
cat >"$layout" <<JSON
{"kelvad-layout": 1, "fields": [{"position": "9", "length": "5"}, {"position": "3", "length": "4"}],
 "ranks": ["1", "2"], "search": {"text": "$text", "position": "", "length": ""}, "count": "+"}
JSON

# The baseline driver: the same bench/driver.cpp over the core as it was.
baseline=$dir/kelvad_bench_$baseline_commit
if [[ ! -x $baseline ]]; then
    echo "Building the baseline driver ($baseline_commit) ..."
    mkdir -p "$tmp/baseline"
    git archive "$baseline_commit" src | tar -x -C "$tmp/baseline"
    objects=()
    for source in "$tmp"/baseline/src/{base,document,fields,search,export,form}/*.cpp; do
        level=-O2
        case $source in */input_stream.cpp | */scan.cpp) level=-O3 ;; esac
        objects+=("$source.o")
        g++ -std=c++20 "$level" -DNDEBUG -I"$tmp/baseline/src" -c "$source" -o "$source.o" &
    done
    wait
    g++ -std=c++20 -O2 -DNDEBUG -DKELVAD_BASELINE -I"$tmp/baseline/src" bench/driver.cpp \
        "${objects[@]}" -pthread -o "$baseline"
fi

# Data files, made once and kept (both generators give the same bytes every time).
G=$dir/gen_${size_mib}M.txt
R=$dir/fixed_${size_mib}M.txt
S=$dir/gen_64M.txt
B=$dir/gen_$big.txt
[[ -s $G ]] || build/bench/gen_data "$G" "${size_mib}M" --text "$text" >/dev/null
[[ -s $S ]] || build/bench/gen_data "$S" 64M --text "$text" >/dev/null
[[ -s $B ]] || build/bench/gen_data "$B" "$big" --text "$text" >/dev/null
# The file the cold rounds evict: a copy of B of its own, so that B stays in the page cache for
# whoever else reads it.
C=$dir/cold_$big.txt
[[ -s $C ]] || cp "$B" "$C"
if [[ ! -s $R ]]; then
    generator=$root/../shared/bench/gen_fixed.py
    [[ -r $generator ]] || { echo "run.sh: needs $generator for the realistic file" >&2; exit 1; }
    python3 "$generator" "$size_mib" "$R" 2>/dev/null
fi

# Runs a command once, appending its wall seconds to $tmp/NAME.s and its user + system CPU
# seconds to $tmp/NAME.cpu; its standard output goes to $tmp/NAME.stdout.
Time() {
    local name=$1
    shift
    local start end status=0
    start=${EPOCHREALTIME/./}
    /usr/bin/time -f "%U %S" -o "$tmp/$name.time" sh -c "$*" >"$tmp/$name.stdout" || status=$?
    end=${EPOCHREALTIME/./}
    # rg -c exits 1 when it finds nothing, which is the point of the no-match jobs.
    ((status <= 1)) || { echo "run.sh: $name failed: $*" >&2; exit 1; }
    echo "$(((end - start)))e-6" >>"$tmp/$name.s"
    mawk '{print $1 + $2}' "$tmp/$name.time" >>"$tmp/$name.cpu"
}
# Time, and the driver's own in-process seconds of the command into $tmp/NAME.inproc.
Bench() {
    Time "$@"
    cut -f1 "$tmp/$1.stdout" >>"$tmp/$1.inproc"
}
Median() { sort -g "$tmp/$1" | mawk '{a[NR] = $1} END {print (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2}'; }

# The jobs of one file, each once: the peers, then KELVAD with one worker and with all.
Round() {
    local f=$1 F=$2
    Time "$f.rg" "rg -F -c --mmap NOHIT '$F'"
    Time "$f.rg_positional" "rg -c --mmap '^(?-u:.){8}NOHIT' '$F'"
    Time "$f.pipeline" "rg -F $text '$F' | mawk '{print substr(\$0,9,5) substr(\$0,3,4)}' | uniq >'$tmp/$f.pipeline.out'"
    Time "$f.mawk_all" "mawk '{r=substr(\$0,9,5) substr(\$0,3,4); if(r!=p){print r; p=r}}' '$F' >'$tmp/$f.mawk_all.out'"
    Time "$f.mawk_csv" "mawk '{r=substr(\$0,9,5) \",\" substr(\$0,3,4); if(r!=p){print r; p=r}}' '$F' | iconv -f CP932 -t UTF-8 >'$tmp/$f.mawk_csv.out'"
    sync
    for w in 1 0; do
        Bench "$f.search_nohit.$w" "$bench '$F' search_nohit --workers $w"
        Bench "$f.search_positional.$w" "$bench '$F' search_positional --workers $w"
        Bench "$f.export_match.$w" "$bench '$F' export_match --workers $w --out '$tmp/$f.export_match.$w.out'"
        Bench "$f.export_all.$w" "$bench '$F' export_all --workers $w --out '$tmp/$f.export_all.$w.out'"
        Bench "$f.export_csv.$w" "$bench '$F' export_csv --workers $w --out '$tmp/$f.export_csv.$w.out'"
        # Written back now, so that the disk's work does not fall into the next job's time.
        sync
    done
    # The machine's limits on the same file in the same round: the page cache's copy rate with
    # 8 threads, and with one.
    $limits copy "$threads" "$F" 1 | cut -f2 >>"$tmp/$f.copy.0"
    $limits copy 1 "$F" 1 | cut -f2 >>"$tmp/$f.copy.1"
}

Evict() {
    dd if="$1" iflag=nocache count=0 status=none
    local resident
    resident=$(fincore --bytes --noheadings --output RES "$1" | tr -d " ")
    [[ $resident == 0 ]] || { echo "run.sh: $1 still has $resident bytes cached" >&2; exit 1; }
}

# A cold round on the file of its own: the disk's limits (8 threads pread-ing the evicted file,
# and one stream reading 16 MiB at a time), dd, SEARCH with one worker and
# with all, the batch export of 2% of the lines, and the code before the worker scans; the file
# evicted before each of them.
ColdRound() {
    local F=$1
    $limits cold "$threads" "$F" 1 | cut -f2 >>"$tmp/cold.limit.0"
    $limits cold 1 "$F" 1 | cut -f2 >>"$tmp/cold.limit.1"
    Evict "$F"; Time cold.dd "dd if='$F' of=/dev/null bs=16M status=none"
    for w in 1 0; do
        Evict "$F"
        Bench "cold.kelvad.$w" "$bench '$F' search_nohit --workers $w 2>>'$tmp/cold.streams.$w'"
        echo -- >>"$tmp/cold.streams.$w"
    done
    Evict "$F"; Time cold.batch "$batch --layout '$layout' '$F' '$tmp/cold.batch.out' 2>/dev/null"
    sync
    Evict "$F"; Time cold.baseline "$baseline '$F' search_nohit"
}

# A round on the big file in the page cache: the copy limit, SEARCH in-process and the whole
# batch export process, start-up included.
BigRound() {
    local F=$1
    $limits copy "$threads" "$F" 1 | cut -f2 >>"$tmp/big.copy"
    $limits copy "$workers" "$F" 1 | cut -f2 >>"$tmp/big.copy.all"
    Bench big.search "$bench '$F' search_nohit --workers 0"
    Time big.batch "$batch --layout '$layout' '$F' '$tmp/big.batch.out' 2>/dev/null"
    sync
}

# Each file is dropped from the page cache and read back in one pass, as a file read from the
# disk sits there. How a file came into the cache (written by some program, read in small
# pieces here and there) sets the size of its cached pieces, which changes how fast every tool
# here maps it, by up to 3 times.
Recache() {
    for file; do
        dd if="$file" iflag=nocache count=0 status=none
        cat "$file" >/dev/null
    done
}
# Others read the big file from the cache meanwhile: it is only read in, never dropped.
Cache() { cat "$1" >/dev/null; }

# The limits are the machine's with 8 threads (as many as it has, if fewer); KELVAD's automatic
# worker count goes up to 12, and the cached copy limit is measured with that many as well.
threads=$(nproc)
((threads > 8)) && threads=8
workers=$(nproc)
((workers > 12)) && workers=12
echo "Memory's read rate ($threads threads) ..."
$limits dram "$threads" 2048 5 | cut -f2 >"$tmp/dram"
echo "Timing $rounds rounds on $(basename "$G") and $(basename "$R") ..."
Recache "$G" "$R" "$S"
for ((round = 1; round <= rounds; ++round)); do
    Round G "$G"
    Round R "$R"
    Bench snext.1 "$bench '$S' snext_all --workers 1"
    Bench snext.0 "$bench '$S' snext_all --workers 0"
    Bench snext.baseline "$baseline '$S' snext_all"
done
snext_found=$(cut -f4 "$tmp/snext.0.stdout" | cut -d' ' -f1-2)
snext_baseline_found=$(cut -f4 "$tmp/snext.baseline.stdout" | cut -d' ' -f1-2)

echo "Cold file ($(basename "$C")): $rounds rounds ..."
for ((round = 1; round <= rounds; ++round)); do
    ColdRound "$C"
done

echo "$(basename "$B") in the page cache: $rounds rounds ..."
Cache "$B"
for ((round = 1; round <= rounds; ++round)); do
    BigRound "$B"
done

echo "Peak memory: every job on $(basename "$B") and on $(basename "$G") ..."
memory_jobs="search_nohit search_positional export_match export_all export_csv"
for job in $memory_jobs; do
    for w in 1 0; do
        $bench "$B" "$job" --workers $w --out "$tmp/rss.out" | cut -f5 >"$tmp/anon.big.$job.$w"
        $bench "$G" "$job" --workers $w --out "$tmp/rss.out" | cut -f5 >"$tmp/anon.small.$job.$w"
    done
done
rm -f "$tmp/rss.out"

# Byte for byte: KELVAD's exports (last round) against the peers'; the batch export of the cold
# file against that of the same bytes cached.
checks=""
cmp -s "$tmp/cold.batch.out" "$tmp/big.batch.out" || checks+=" cold.batch"
for f in G R; do
    for w in 1 0; do
        cmp -s "$tmp/$f.pipeline.out" "$tmp/$f.export_match.$w.out" || checks+=" $f.export_match.$w"
        cmp -s "$tmp/$f.mawk_all.out" "$tmp/$f.export_all.$w.out" || checks+=" $f.export_all.$w"
        cmp -s "$tmp/$f.mawk_csv.out" "$tmp/$f.export_csv.$w.out" || checks+=" $f.export_csv.$w"
    done
done

echo
echo "$(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -g | mawk '/^Mem/ {print $2}') GiB;" \
    "all workers = $workers; median of $rounds interleaved rounds; files in the page cache" \
    "unless cold; $(rg --version | head -n 1), mawk $(mawk -W version 2>&1 | head -n 1 | cut -d' ' -f2)"
echo
echo "| job | file | one worker | all workers | goal (one / all) | |"
echo "|---|---|---:|---:|---|---|"
Row() {  # job file kelvad peer goal1 goalAll [higher-is-better ratio of peer time to ours]
    local job=$1 f=$2 k=$3 peer=$4 g1=$5 gall=$6
    local p r1 rall
    p=$(Median "$f.$peer.s")
    r1=$(mawk -v p="$p" -v k="$(Median "$f.$k.1.s")" 'BEGIN {printf "%.2f", p / k}')
    rall=$(mawk -v p="$p" -v k="$(Median "$f.$k.0.s")" 'BEGIN {printf "%.2f", p / k}')
    local ok
    ok=$(mawk -v a="$r1" -v b="$rall" -v g1="$g1" -v g2="$gall" 'BEGIN {print (a >= g1 && b >= g2) ? "met" : "NOT MET"}')
    echo "| $job | $f | ${r1}× | ${rall}× | ≥ ${g1}× / ≥ ${gall}× $peer | $ok |"
}
for f in G R; do
    Row "SEARCH, no match" $f search_nohit rg 1.0 3
    Row "SEARCH positional, no match" $f search_positional rg 1.0 3
    Row "File > Save, 2% of lines" $f export_match pipeline 1.25 4
    Row "File > Save, every line" $f export_all mawk_all 6 12
    Row "CSV (UTF-8), every line" $f export_csv mawk_csv 1 3
done
for f in G R; do
    mawk -v a1="$(Median "$f.export_all.1.s")" -v a0="$(Median "$f.export_all.0.s")" \
        -v c1="$(Median "$f.export_csv.1.s")" -v c0="$(Median "$f.export_csv.0.s")" -v f="$f" 'BEGIN {
        printf "| CSV (UTF-8), every line: speed ÷ File > Save of the same lines | %s | %.2f× | %.2f× | ≥ 0.4× | %s |\n", f, a1 / c1, a0 / c0, (a0 / c0 >= 0.4) ? "met" : "NOT MET"
    }'
done

dd=$(Median cold.dd.s)
mawk -v dd="$dd" -v k1="$(Median cold.kelvad.1.s)" -v k0="$(Median cold.kelvad.0.s)" \
    -v c1="$(Median cold.kelvad.1.cpu)" -v c0="$(Median cold.kelvad.0.cpu)" \
    -v cb="$(Median cold.baseline.cpu)" -v kb="$(Median cold.baseline.s)" 'BEGIN {
    ok = (c1 / cb <= 0.5 && c0 / cb <= 0.5) ? "met" : "NOT MET"
    printf "| cold SEARCH, no match: speed ÷ dd bs=16M | C | %.2f× | %.2f× | | |\n", dd / k1, dd / k0
    printf "| cold: CPU time ÷ before (%.2f s CPU, %.2f s wall; dd %.2f s) | C | %.2f× | %.2f× | ≤ 0.5× | %s |\n", cb, kb, dd, c1 / cb, c0 / cb, ok
}'
# In-process: the driver loads Qt Core now (for CSV's codes), which the driver before did not,
# and at 10,832 hits its start is a fifth of the job; the whole processes are shown beside.
mawk -v b="$(Median snext.baseline.inproc)" -v k1="$(Median snext.1.inproc)" -v k0="$(Median snext.0.inproc)" \
    -v pb="$(Median snext.baseline.s)" -v p1="$(Median snext.1.s)" -v p0="$(Median snext.0.s)" \
    -v found="$snext_found" 'BEGIN {
    printf "| SNext through every hit of the 64 MiB file (%s), in-process: time ÷ before (%.3f s; whole processes %.2f× / %.2f× of %.3f s) | S | %.2f× | %.2f× | ≤ 1.0× | %s |\n", found, b, p1 / pb, p0 / pb, pb, k1 / b, k0 / b, (k1 / b <= 1.0 && k0 / b <= 1.0) ? "met" : "NOT MET"
}'

# A figure of each round: the limit's time over KELVAD's in the same round.
PerRound() {  # rate-file (GB/s) seconds-file size
    paste "$tmp/$1" "$tmp/$2" | mawk -v size="$3" '{printf "%.2f\n", size / ($1 * 1e9) / $2}'
}
# Median, lowest and every round of those figures (in round order), against goals for the median
# and the lowest.
Spread() {  # what figures-file goal-median goal-lowest
    local all
    all=$(tr '\n' ' ' <"$tmp/$2")
    sort -g "$tmp/$2" | mawk -v what="$1" -v gm="$3" -v gl="$4" -v all="$all" '{a[NR] = $1}
        END {m = (a[int((NR + 1) / 2)] + a[int(NR / 2) + 1]) / 2
             printf "| %s | %.2f | %.2f | %s| ≥ %s / ≥ %s | %s |\n", what, m, a[1], all, gm, gl,
                 (m >= gm && a[1] >= gl) ? "met" : "NOT MET"}'
}
size_c=$(stat -c %s "$C")
PerRound cold.limit.0 cold.kelvad.0.inproc "$size_c" >"$tmp/cold.search.ratio"
PerRound cold.limit.0 cold.batch.s "$size_c" >"$tmp/cold.batch.ratio"
PerRound cold.limit.0 cold.kelvad.1.inproc "$size_c" >"$tmp/cold.search1.ratio"
PerRound big.copy big.search.inproc "$(stat -c %s "$B")" >"$tmp/big.search.ratio"
PerRound big.copy big.batch.s "$(stat -c %s "$B")" >"$tmp/big.batch.ratio"
PerRound big.copy.all big.batch.s "$(stat -c %s "$B")" >"$tmp/big.batch.all.ratio"
echo
echo "$(basename "$C") evicted before each job (fincore shows 0 bytes), and $(basename "$B") in the"
echo "page cache, against the limits in the same rounds: the limit's time ÷ KELVAD's, so higher is"
echo "faster; cold limit: $threads threads pread-ing the evicted file 256 KiB at a time, median"
echo "$(Median cold.limit.0) GB/s (one stream reading 16 MiB at a time: $(Median cold.limit.1) GB/s);"
echo "copy limit: $threads threads pread-ing the cached file, median $(Median big.copy) GB/s"
echo "($workers threads, as many as the workers: $(Median big.copy.all) GB/s)."
echo
echo "| job, all workers | median | lowest | each round | goal (median / lowest) | |"
echo "|---|---:|---:|---|---|---|"
Spread "cold SEARCH, no match (in-process)" cold.search.ratio 0.9 0.6
Spread "cold batch export, 2% of lines (whole process)" cold.batch.ratio 0.9 0.6
Spread "cold SEARCH, one worker (in-process)" cold.search1.ratio 0 0 | sed 's/| ≥ 0 \/ ≥ 0 | met |/| | |/'
Spread "cached SEARCH, no match, $big (in-process)" big.search.ratio 0.75 0 | sed 's| / ≥ 0 | |'
Spread "cached batch export, 2% of lines, $big (whole process)" big.batch.ratio 0.75 0 | sed 's| / ≥ 0 | |'
Spread "the same against the copy limit with $workers threads" big.batch.all.ratio 0 0 | sed 's/| ≥ 0 \/ ≥ 0 | met |/| | |/'
echo
echo "Cold SEARCH, all workers, each round: the first rates timed (GB/s), one stream against"
echo "several, and how long one went on:"
mawk '/^streams/ {
        if (!n) first = $3 " / " $5
        ++n; last = $7
        if (last == "one") { ++kept; lo = (kept == 1 || $3 < lo) ? $3 : lo; hi = (kept == 1 || $3 > hi) ? $3 : hi }
    }
    /^--/ {
        printf "  %s: ", first
        if (kept == 0) print "several at once"
        else printf "one for %d stretches of 8 chunks (%.2f-%.2f GB/s), then %s\n", kept, lo, hi,
            last == "one" ? "to the end" : "several"
        n = kept = 0
    }' "$tmp/cold.streams.0"

echo
echo "Peak RssAnon (KiB, sampled every 2 ms in the process) of each job on $(basename "$G") and on $(basename "$B"):"
echo
echo "| job | one worker | all workers | $big ÷ $(basename "$G") (one / all) | goal: ≤ 32768 KiB and ≤ 1.1× | |"
echo "|---|---:|---:|---:|---|---|"
for job in $memory_jobs; do
    mawk -v job="$job" -v s1="$(cat "$tmp/anon.small.$job.1")" -v b1="$(cat "$tmp/anon.big.$job.1")" \
        -v s0="$(cat "$tmp/anon.small.$job.0")" -v b0="$(cat "$tmp/anon.big.$job.0")" 'BEGIN {
        ok = (b1 <= 32768 && b0 <= 32768 && b1 / s1 <= 1.1 && b0 / s0 <= 1.1) ? "met" : "NOT MET"
        printf "| %s | %d → %d | %d → %d | %.2f× / %.2f× | | %s |\n", job, s1, b1, s0, b0, b1 / s1, b0 / s0, ok
    }'
done
echo
echo "Against the machine's own limits, measured in the same rounds (in-process time of the"
echo "command; copy: threads pread-ing the file out of the page cache 256 KiB at a time and"
echo "reading every word; one worker against one thread, all workers ($workers) against $threads):"
echo
echo "| job | file | one worker | all workers | goal (all) |"
echo "|---|---|---:|---:|---|"
for f in G R; do
    F=$G
    [[ $f == R ]] && F=$R
    size=$(stat -c %s "$F")
    for job in search_nohit search_positional export_match export_all export_csv; do
        mawk -v size="$size" -v k1="$(Median "$f.$job.1.inproc")" -v k0="$(Median "$f.$job.0.inproc")" \
            -v c1="$(Median "$f.copy.1")" -v c0="$(Median "$f.copy.0")" -v job="$job" -v f="$f" 'BEGIN {
            r1 = size / k1 / 1e9 / c1; r0 = size / k0 / 1e9 / c0
            goal = (job ~ /^search/) ? sprintf("≥ 0.75 (%s)", r0 >= 0.75 ? "met" : "NOT MET") : ""
            printf "| %s: %.1f / %.1f GB/s | %s | %.2f of %.1f | %.2f of %.1f | %s |\n", job, size / k1 / 1e9, size / k0 / 1e9, f, r1, c1, r0, c0, goal
        }'
    done
done
echo "Memory's read rate: $(cat "$tmp/dram") GB/s ($threads threads, median of 5)."
[[ $snext_found == "$snext_baseline_found" ]] || echo "SNext found '$snext_found', before '$snext_baseline_found'"

echo
echo "Seconds (median): rg $(Median G.rg.s) / $(Median R.rg.s), rg positional regex" \
    "$(Median G.rg_positional.s) / $(Median R.rg_positional.s), pipeline $(Median G.pipeline.s) / $(Median R.pipeline.s)," \
    "mawk alone $(Median G.mawk_all.s) / $(Median R.mawk_all.s) (G / R)"
bench/index.sh "$B" "$S" "$rounds"
if [[ -z $checks ]]; then
    echo "Exports: the same bytes as the peers' (2%, every line and CSV, both files, one worker and all)"
else
    echo "EXPORTS DIFFER from the peers':$checks"
    exit 1
fi
BENCH_DIR=$dir BUILD=build bench/layout.sh
bench/frequency.sh "$R" "$rounds"
