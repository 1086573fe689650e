#!/usr/bin/env bash
# The update's /etc/korauser.conf step for 500, 1,000 and 2,000 users against one
# key read of /etc/mail per user, in one run inside the appliance sandbox (see
# user_conf_step.cpp): the time per user, and its growth with the number of users.
#
#   bench/user_conf_bench.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ninja -C "$build" kora-sandbox user_conf_bench >/dev/null
exec "$build"/tests/sandbox/kora-sandbox -- "$build"/bench/user_conf_bench
