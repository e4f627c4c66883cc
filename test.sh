#!/usr/bin/env bash
# Builds KELVAD and runs every test.
cd "$(dirname "$0")"
source scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
