#!/usr/bin/env bash
# Builds KELVAD and runs every test: the suite, the same suite under AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, the tests that run the scans' threads under
# ThreadSanitizer, and a short run of every fuzz target (KELVAD_FUZZ_SECONDS, default 30).
cd "$(dirname "$0")"
# fuse3 and libfuse3-dev (with pkg-config to find it) for the tests on a disk that fails;
# dpkg-dev (dpkg-shlibdeps) and lintian for the test of the Debian package.
KELVAD_EXTRA_PACKAGES="clang-format-14 fuse3 libfuse3-dev pkg-config dpkg-dev lintian ${KELVAD_EXTRA_PACKAGES:-}" \
    source scripts/setup.sh
scripts/check-format.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT

ctest --test-dir build --output-on-failure -j "$(nproc)" | tee "$log"

echo "== The suite again under AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAD_SANITIZE=ON \
    -DKELVAD_WERROR=ON -DKELVAD_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" | tee -a "$log"

echo "== The core, command and window tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAD_TSAN=ON \
    -DKELVAD_WERROR=ON -DKELVAD_BENCH=OFF >/dev/null
cmake --build build-tsan --target core_tests command_tests window_tests
# Without address randomisation where the kernel lets us: ThreadSanitizer's fixed memory layout
# fails on kernels that randomise more bits than it expects.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    norandom=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp" \
    "${norandom[@]}" ctest --test-dir build-tsan -L 'core|command|window' --output-on-failure \
    -j "$(nproc)" | tee -a "$log"

echo "== Every fuzz target for ${KELVAD_FUZZ_SECONDS:-30} seconds"
fuzz/run.sh "${KELVAD_FUZZ_SECONDS:-30}" | tee -a "$log"

# One closing line for the four runs (each stopped the script above had it failed).
tests=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" |
        awk '{n += $1} END {print n + 0}')
skipped=$(grep -c '(Skipped)' "$log" || true)
targets=$(grep -c ' ok  ' "$log" || true)
echo "kelvad: $((tests - skipped + targets)) passed, 0 failed, $skipped skipped"
