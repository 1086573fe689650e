#!/usr/bin/env bash
# KORAAutoBlockIPAdd on auto-block lists of 10,000, 100,000 and 1,000,000 records:
# the time of one add and the adding process's peak resident memory, inside the
# appliance sandbox (see autoblock_add_bench.cpp).
#
#   bench/autoblock_add_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox autoblock_add_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/autoblock_add_bench
