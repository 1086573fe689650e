#!/bin/bash
# Runs on the host (not inside a sandbox): each sandbox's device server serves that
# sandbox alone and ends with it, also when the launcher is killed. Servers are told
# apart by their pid namespace, so other sandboxes running meanwhile do not count.
# A malformed table is refused with its line, and a server that dies or hangs
# while the command runs makes the launcher fail whatever the command says.
set -u
sandbox=$1
failures=0
total=0
check() {  # check NAME CONDITION...
	local name=$1; shift
	if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'type redboot\npart "p0" 0 0x10000\n' > "$scratch/flash.table"
# The host pids of the device servers in the pid namespace $1.
servers_in() {
	for pid in $(pgrep -x kora-devices); do
		[ "$(readlink "/proc/$pid/ns/pid" 2>/dev/null)" = "$1" ] && echo "$pid"
	done
}

# Two sandboxes side by side: each writes its own mark while the other is running
# and must still read its own; each sees exactly one server, its own.
for mark in first second; do
	"$sandbox" --flash "$scratch/flash.table" -- /bin/sh -c "
		printf $mark | dd of=/dev/mtd0 conv=notrunc 2>/dev/null
		sleep 1
		pgrep -x kora-devices | wc -l
		head -c 6 /dev/mtd0" > "$scratch/$mark.read" &
done
wait
check "the first sandbox reads its own flash" test "$(cat "$scratch/first.read")" = "1
first$(printf '\377')"
check "the second sandbox reads its own flash" test "$(cat "$scratch/second.read")" = "1
second"

"$sandbox" --flash "$scratch/flash.table" -- /bin/sh -c 'readlink /proc/self/ns/pid; sleep 60' \
	> "$scratch/ns" &
launcher=$!
for _ in $(seq 100); do [ -s "$scratch/ns" ] && break; sleep 0.05; done
ns=$(cat "$scratch/ns")
check "a running sandbox has its server" test -n "$ns" -a -n "$(servers_in "$ns")"
kill -TERM $launcher
wait $launcher
check "no server outlives its sandbox" test -z "$(servers_in "$ns")"

# Malformed tables: refused before the command runs, naming the line.
mkdir "$scratch/dir"
refused_at() {  # refused_at LINE TABLE-TEXT
	printf '%b' "$2" > "$scratch/bad.table"
	local err
	err=$("$sandbox" --flash "$scratch/bad.table" -- /bin/true 2>&1 >/dev/null)
	[ $? -ne 0 ] && grep -q "bad.table: line $1: " <<<"$err" || { echo "$err"; false; }
}
while IFS='|' read -r line table; do
	check "refused at line $line: $table" refused_at "$line" "$table"
	total=$((total + 1))
done <<'TABLES'
1|part "a" 0xFFFFFFFFFFFF0000 0x10000
2|chipsize 0x20000\npart "b" 0xFFFFFFFFFFFF0000 0x20000
1|part "c" " -0x10000" 0x10000
1|erasesize 0x100000000\npart "d" 0 0x10000
1|erasesize 0x3000\npart "d" 0 0x3000
2|# a directory is no image\npart "e" 0 0x10000 file=dir
1|part "f" 0 0x10000 datalen=0x100000000
3|base 0xFFC00000\npart "g" 0xFFC00000 0x400000\npart "h" 0x100000000 0x10000
2|base 0xFFC00000\nchipsize 0x800000\npart "i" 0xFFC00000 0x10000
1|part "j" 0x10000 0x10000\nchipsize 0x10000
TABLES

# A server killed while dd reads: the command says 0, the launcher does not.
printf 'type redboot\npart "p0" 0 0x400000\n' > "$scratch/big.table"
ended_with() {  # ended_with TEXT COMMAND
	local err status
	err=$("$sandbox" --flash "$scratch/big.table" -- /bin/sh -c "$2" 2>&1 >/dev/null)
	status=$?
	[ $status -eq 125 ] && grep -q "kora-sandbox: the device server $1" <<<"$err" ||
		{ echo "status $status: $err"; false; }
}
check "a server killed mid-dd fails the sandbox" ended_with "was killed by signal 9" '
	dd if=/dev/mtd0 of=/dev/null bs=512 2>/dev/null & sleep 0.05
	server=$(cat /sandbox/devices.pid); kill -KILL $server; wait
	# until the server has ended (dd may see the failure a moment before)
	while ! grep -q "^State:.*Z" /proc/$server/status 2>/dev/null && [ -e /proc/$server ]; do
		sleep 0.01
	done
	exit 0'
check "a server that stops answering is stopped and fails the sandbox" \
	ended_with "left a request unanswered" '
	kill -STOP $(cat /sandbox/devices.pid)
	dd if=/dev/mtd0 of=/dev/null count=1 2>/dev/null; exit 0'

echo "$((total + 6 - failures)) passed, $failures failed"
exit $((failures > 0))
