#!/usr/bin/env bash
# Builds KELVAD and runs every test: the suite, the same suite under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and a short run of every fuzz target
# (KELVAD_FUZZ_SECONDS, default 30).
cd "$(dirname "$0")"
source scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== The suite again under AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAD_SANITIZE=ON \
    -DKELVAD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

echo "== Every fuzz target for ${KELVAD_FUZZ_SECONDS:-30} seconds"
fuzz/run.sh "${KELVAD_FUZZ_SECONDS:-30}"
