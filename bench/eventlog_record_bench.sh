#!/usr/bin/env bash
# One event record in full rings of 64 KiB, 1 MiB and 16 MiB against the raw work
# of a record on the same file system, in one interleaved run inside the appliance
# sandbox (see eventlog_record_bench.cpp).
#
#   bench/eventlog_record_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox eventlog_record_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/eventlog_record_bench
