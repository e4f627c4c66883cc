#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each of them for SECONDS
# (default 30), all at once, each from a scratch copy of its seeds: fuzz/corpus/ and those that
# fuzz/seeds.py makes. Fails when any target finds a crash, a sanitizer report or a mismatch
# with its model; prints every target's execution count.
#   fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-30}
case "$seconds" in
    '' | *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS]" >&2; exit 2 ;;
esac

source scripts/packages.sh
EnsurePackages clang-14 libclang-rt-14-dev cmake ninja-build qt6-base-dev qt6-tools-dev \
    qt6-l10n-tools libgtest-dev python3

# Longest input per target (-max_len), at least the longest seed: files of several KiB over the
# small worker chunks (a chunk of 4096 takes a file of about 10 KiB before the workers start) and
# lines past the 2549-byte limit, written out in full for fuzz_scan and fuzz_commands and up to
# the 16 KiB the target holds for fuzz_input_stream; a dozen fields over a line of 3600 bytes; a
# line of the limit's size for the search condition; hundreds of records with write faults
# among them; a write count is a short text; the frequency count as fuzz_scan.
targets=(fuzz_input_stream fuzz_fields fuzz_condition fuzz_write_count fuzz_scan
         fuzz_output_stream fuzz_commands fuzz_frequency)
declare -A max_len=([fuzz_input_stream]=20480 [fuzz_fields]=4096 [fuzz_condition]=3072
                    [fuzz_write_count]=64 [fuzz_scan]=16384 [fuzz_output_stream]=4096
                    [fuzz_commands]=13312 [fuzz_frequency]=16384)

CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DKELVAD_FUZZ=ON -DKELVAD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target "${targets[@]}"

# Inputs that once failed must keep passing.
for t in "${targets[@]}"; do
    shopt -s nullglob
    kept=(fuzz/regressions/"$t"-*)
    shopt -u nullglob
    if [ ${#kept[@]} -gt 0 ] && ! "build-fuzz/fuzz/$t" "${kept[@]}" >/dev/null 2>&1; then
        echo "$t fails on a kept reproducer: build-fuzz/fuzz/$t ${kept[*]}" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvad-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Seeds at the targets' real sizes, which libFuzzer would not grow to within a short run, made
# afresh (and the same each time) next to the committed ones.
python3 fuzz/seeds.py "$work/seeds"

for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "$work/$t/crash"
    cp fuzz/corpus/"$t"/* "$work/$t/corpus/"
    if [ -d "$work/seeds/$t" ]; then
        cp "$work/seeds/$t"/* "$work/$t/corpus/"
    fi
    # libFuzzer would cut a longer seed down to -max_len without a word.
    long=$(find "$work/$t/corpus" -type f -size +"${max_len[$t]}"c)
    if [ -n "$long" ]; then
        echo "$t: seeds longer than its -max_len of ${max_len[$t]}: $long" >&2
        exit 1
    fi
done

declare -A pid
for t in "${targets[@]}"; do
    (cd "$work/$t" &&
        exec "$root/build-fuzz/fuzz/$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
            -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$t/crash/" corpus \
            >"$work/$t/log" 2>&1) &
    pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
    status=0
    wait "${pid[$t]}" || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        printf '%-18s ok      %s executions in %ss\n' "$t" "${runs:-?}" "$seconds"
        continue
    fi
    failed=1
    printf '%-18s FAILED  (exit %s) after %s executions\n' "$t" "$status" "${runs:-?}"
    grep -E 'mismatch|ERROR|runtime error|SUMMARY|deadly signal|Test unit written' \
        "$work/$t/log" | head -n 20 || true
    for crash in "$work/$t"/crash/*; do
        [ -e "$crash" ] || continue
        mkdir -p fuzz/regressions
        kept="fuzz/regressions/$t-$(basename "$crash")"
        cp "$crash" "$kept"
        echo "  reproducer kept as $kept (run: build-fuzz/fuzz/$t $kept)"
    done
done
exit "$failed"
