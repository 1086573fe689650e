#!/usr/bin/env bash
# KORAUserGet that cannot reuse its kept cache against glibc's getpwnam through
# libnss-db, on the scale fixture, in one interleaved run inside the appliance
# sandbox (see user_reopen_bench.cpp). Needs makedb and libnss_db (Debian's
# libnss-db, installed by scripts/setup).
#
#   bench/user_reopen_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox user_reopen_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/user_reopen_bench
