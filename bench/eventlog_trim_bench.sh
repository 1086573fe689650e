#!/usr/bin/env bash
# The event log trimmed to half at 1 MiB and 16 MiB against copying the kept half
# once, in one interleaved run inside the appliance sandbox (see
# eventlog_trim_bench.cpp).
#
#   bench/eventlog_trim_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox eventlog_trim_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/eventlog_trim_bench
