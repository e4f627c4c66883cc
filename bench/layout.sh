#!/usr/bin/env bash
# The layout proposal's figures: the share of true field starts found and of proposed starts
# that are true, on files of known layouts (the test's table: generated files, examples/
# sample.txt, bench/gen_data's and the shared fixed-width generator's), and the proposal's time
# on a cached large file against a cached small one, timed in interleaved rounds (small, large,
# small, large, ...), medians compared.
#
# usage: bench/layout.sh [SMALL LARGE]
#   SMALL, LARGE  default $BENCH_DIR/gen_64M.txt and $BENCH_DIR/gen_4G.txt (made by
#                 bench/gen_data when missing)
#   ROUNDS=n      rounds (default 15)
#   BUILD         the build folder (default build), with the benchmarks built
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
build=${BUILD:-build}
rounds=${ROUNDS:-15}
if [[ -z ${BENCH_DIR:-} ]]; then
    if [[ -w /work ]]; then BENCH_DIR=/work/bench-data; else BENCH_DIR=/var/tmp/kelvad-bench; fi
fi
small=${1:-$BENCH_DIR/gen_64M.txt}
large=${2:-$BENCH_DIR/gen_4G.txt}
cmake --build "$build" -j 6 --target layout_time core_tests gen_data >/dev/null
for pair in "$small:64M" "$large:4G"; do
    file=${pair%:*}
    if [[ ! -f $file ]]; then
        mkdir -p "$(dirname "$file")"
        "$build/bench/gen_data" "$file" "${pair#*:}" >/dev/null
    fi
    # Cached: read once before the rounds.
    cat "$file" >/dev/null
done

echo "### Layout proposal"
echo
"$build/tests/core_tests" --gtest_filter=LayoutProposalTest.FindsTheStartsOfKnownLayouts |
    grep '^|' | sed '2i|---|---:|---:|---:|---|'
echo

Median() { sort -g | mawk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((r = 0; r < rounds; ++r)); do
    "$build/bench/layout_time" "$small" >>"$tmp/small"
    "$build/bench/layout_time" "$large" >>"$tmp/large"
done
s=$(cut -d' ' -f1 "$tmp/small" | Median)
l=$(cut -d' ' -f1 "$tmp/large" | Median)
spread() { cut -d' ' -f1 "$1" | sort -g | mawk '{ v[NR] = $1 } END { printf "%.1f-%.1f ms", v[1] * 1000, v[NR] * 1000 }'; }
same=$( [[ $(cut -d' ' -f2- "$tmp/small" | sort -u) == $(cut -d' ' -f2- "$tmp/large" | sort -u) ]] && echo "the same fields" || echo "DIFFERENT fields")
mawk -v s="$s" -v l="$l" -v rs="$(spread "$tmp/small")" -v rl="$(spread "$tmp/large")" \
    -v n="$rounds" -v same="$same" -v sn="$(basename "$small")" -v ln="$(basename "$large")" 'BEGIN {
    printf "| proposal, cached | %s | %s | large / small | goal |\n|---|---:|---:|---:|---|\n", sn, ln
    printf "| median of %d, interleaved | %.1f ms (%s) | %.1f ms (%s) | %.2f | ≤ 1.2 (%s) |\n", n, s * 1000, rs, l * 1000, rl, l / s, (l / s <= 1.2) ? "met" : "NOT MET"
    printf "\nBoth files give %s.\n", same
}'
