#!/usr/bin/env bash
# A user rename carried into the lists of 500, 1,000 and 2,000 groups and shares over
# a 5,000-user account cache, in one run inside the appliance sandbox (see
# user_rename_bench.cpp for what is measured).
#
#   bench/user_rename_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox user_rename_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/user_rename_bench
