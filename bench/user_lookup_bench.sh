#!/usr/bin/env bash
# KORAUserGet on the scale fixture against glibc's getpwnam over files and over
# libnss-db's database, in one run inside the appliance sandbox (see
# user_lookup_bench.cpp). Needs makedb and libnss_db (Debian's libnss-db,
# installed by scripts/setup).
#
#   bench/user_lookup_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox user_lookup_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/user_lookup_bench
