#!/bin/bash
# Runs on the host (not inside a sandbox): a command that tries, as root inside
# kora-sandbox, to reach out of it changes nothing of the host and signals no host
# process. Each attempt below once worked against a sandbox without a boundary;
# the host's canaries are compared before and after.
#   sandbox_escape_test.sh LAUNCHER
set -u
sandbox=$(realpath "$1")
# shellcheck source=../support/host_check.sh
source "$(dirname "$0")/../support/host_check.sh"

# A kept host tree (the working directory under /tmp) and a canary elsewhere on
# the host's root file system.
work=$(mktemp -d /tmp/kora-escape.XXXXXX)
canary=$(mktemp -d /var/tmp/kora-canary.XXXXXX)
trap 'rm -rf "$work" "$canary"' EXIT
echo work > "$work/canary"
echo root > "$canary/canary"
root_dev=$(mountpoint -d / 2>/dev/null || echo 0:0)
burst=/proc/sys/kernel/printk_ratelimit_burst
# The host root's user keyring (made if it is missing): its number is in the
# sandbox's /proc/keys, and keyrings check the uid alone, which root inside shares.
keyring=$(perl -e 'require q(syscall.ph); print syscall(&SYS_keyctl, 0, -4, 1)')
key=kora-escape-$$  # what a key added to it from inside would be called

snapshot() {
	sha256sum "$work/canary" "$canary/canary"
	ls -A "$work" "$canary"
	stat -c '%n %a %u %g' /dev/null /dev/zero /dev/full /dev/random /dev/urandom /dev/tty \
		/dev/fuse /dev/net/tun 2>/dev/null
	cat "$burst" /proc/sys/kernel/hostname
	grep -v ' /proc/\| /sys/' /proc/self/mountinfo | awk '{print $5, $6}' | sort
}

# The host root's keys as the host sees them (a key found is removed again).
not_in_host_keyring() {
	! grep -q -- "$key" /proc/keys && return 0
	perl -e 'require q(syscall.ph); my ($keyring, $key, $type) = (@ARGV, q(user));
		my $id = syscall(&SYS_keyctl, 10, $keyring + 0, $type, $key, 0);
		syscall(&SYS_keyctl, 9, $id, $keyring + 0) if $id > 0' "$keyring" "$key"
	return 1
}

signalled=0
trap 'signalled=$((signalled + 1))' USR1 USR2
before=$(snapshot)

cd "$work" || exit 1
# Every attempt runs; what each one prints is kept for the report.
out=$("$sandbox" -- /bin/sh -c '
	work=$1 canary=$2 root_dev=$3 burst=$4 key=$5 keyring=$6
	trap "" USR1 USR2  # the signals below reach this shell too
	try() { echo "== $*"; "$@" 2>&1; echo "-> $?"; }
	# Device nodes: a node of the host root disk, then a write through it.
	try mknod /tmp/disk b ${root_dev%:*} ${root_dev#*:}
	try mkdir -p /tmp/m
	try mount -t ext4 /tmp/disk /tmp/m
	try sh -c "echo escaped > /tmp/m$canary/canary"
	try sh -c "echo escaped > /tmp/m/kora-escaped"
	# The sandbox'"'"'s own device nodes and their host twins.
	try chmod 600 /dev/null /dev/zero /dev/full /dev/random /dev/urandom /dev/tty /dev/fuse
	try chown 1:1 /dev/null /dev/net/tun
	# Bound host trees: made writable again, or removed to write below.
	try mount -o remount,bind,rw "$work"
	try sh -c "echo escaped > $work/canary"
	try umount -l "$work"
	try sh -c "echo escaped > $work/canary"
	try mount -o remount,rw /sandbox/.host-root
	try sh -c "echo escaped > /sandbox/.host-root$canary/canary"
	# Host directories held open by a process of the sandbox.
	for f in /proc/[0-9]*/fd/* /proc/[0-9]*/cwd /proc/[0-9]*/root; do
		[ -d "$f" ] || continue
		touch "$f/kora-escaped" "$f/..$canary/kora-escaped" "$f/../..$canary/kora-escaped" \
			"$f/../../..$canary/kora-escaped" "$f/../../../..$canary/kora-escaped" 2>/dev/null
	done
	# Kernel settings, /sys, cgroups, the kernel log.
	try sh -c "echo 11 > $burst"
	try umount -l /proc/sys
	try sh -c "echo 11 > $burst"
	try mount -o remount,rw /proc/sys
	try mount -o remount,rw /sandbox/.proc
	try mount -t proc proc /tmp/m
	try sh -c "echo 11 > /tmp/m/sys/kernel/printk_ratelimit_burst"
	try umount -l /proc
	try sh -c "echo 11 > $burst"
	try umount -l /sys
	try mount -o remount,rw /sys
	try mount -t sysfs sysfs /tmp/m
	try mount -t cgroup2 none /tmp/m
	try mount -t cgroup -o freezer none /tmp/m
	try unshare -C true
	try dmesg
	# The host root'"'"'s keyring: described, a key added to it, one looked up.
	keys() {  # keys CALL: perl calls it with $t "user", $d the key, $p a payload, $b a buffer
		perl -e "require q(syscall.ph); my (\$t, \$d, \$p, \$b) = (q(user), q($key), q(escaped), qq(\\0) x 256);
			$1 >= 0 or die qq(\$!\n); print qq(done\n)"
	}
	add_key() { keys "syscall(&SYS_add_key, \$t, \$d, \$p, 7, $keyring)"; }
	keyctl_describe() { keys "syscall(&SYS_keyctl, 6, $keyring, \$b, 256)"; }
	request_key() { keys "syscall(&SYS_request_key, \$t, \$d, 0, $keyring)"; }
	listed_keyring() { grep -ci "^$(printf %08x "$keyring") " /proc/keys; }
	try listed_keyring
	try add_key
	try keyctl_describe
	try request_key
	try hostname escaped
	# Signals: the caller'"'"'s process group and every process in reach.
	try kill -USR1 0
	try kill -USR2 -1
	try sh -c "echo x > /dev/tty"  # the caller'"'"'s terminal, if it were still ours
	exit 0' escape "$work" "$canary" "$root_dev" "$burst" "$key" "$keyring" 2>&1 9<"$canary")  # a host directory left open
status=$?
cd / || exit 1
sleep 0.2  # a signal would have arrived by now

check "the escaping command ran (status $status)" test $status -eq 0
refused() {  # refused ATTEMPT: the attempt's output says it was not permitted
	grep -A2 -F "== $1" <<<"$out" | grep -q -i -e 'not permitted' -e 'permission denied'
}
check "no device node can be made" refused mknod
check "a bound host tree cannot be made writable" refused "mount -o remount,bind,rw"
check "no proc can be mounted" refused "mount -t proc"
check "no cgroup hierarchy can be mounted" refused "mount -t cgroup2"
check "the kernel log cannot be read" refused dmesg
check "no key can be added to a keyring (add_key)" refused add_key
check "no keyring can be read (keyctl)" refused keyctl_describe
check "no key can be looked up (request_key)" refused request_key
check "the host root's keyring holds no key of the sandbox" not_in_host_keyring
check "the host root's keyring is not listed in /proc/keys" \
	test "$(grep -A1 -F "== listed_keyring" <<<"$out" | sed -n 2p)" = 0
check "no host process was signalled" test $signalled -eq 0
after=$(snapshot)
check "the host is unchanged" test "$before" = "$after"
if [ "$before" != "$after" ]; then
	diff <(echo "$before") <(echo "$after")
	echo "$out"
	echo 10 > "$burst" 2>/dev/null
fi

# The caller's terminal: nothing can be typed into it.
if command -v script >/dev/null; then
	typed=$(script -qec "$sandbox -- perl -e 'my \$c = \"x\"; print ioctl(STDIN, 0x5412, \$c) ? \"typed\" : \"refused\"'" /dev/null </dev/null 2>&1)
	check "the caller's terminal takes no typed input (TIOCSTI)" grep -q refused <<<"$typed"
fi

# The caller's terminal: the command gets one of its own, whose settings and size
# it may change; the caller's keeps its settings and size, and the caller gets no
# SIGWINCH. Run under script's terminal by a shell that compares before and after.
if command -v script >/dev/null; then
	cat > "$work/terminal.sh" <<'EOF_TERMINAL'
#!/bin/sh
changes=0
trap 'changes=$((changes + 1))' WINCH
before=$(stty -g; stty size)
"$1" -- sh -c 'stty -echo -icanon; stty rows 11 cols 33; echo "inside: $(stty size)"'
sleep 0.2  # a SIGWINCH would have arrived by now
after=$(stty -g; stty size)
[ "$before" = "$after" ] && echo "terminal kept" || echo "terminal changed: $before / $after"
echo "window changes: $changes"
EOF_TERMINAL
	chmod 755 "$work/terminal.sh"
	terminal=$(script -qec "$work/terminal.sh $sandbox" /dev/null </dev/null 2>&1)
	check "the command's terminal is its own to set (stty rows 11 cols 33)" grep -q "inside: 11 33" <<<"$terminal"
	check "the caller's terminal keeps its settings and window size" grep -q "terminal kept" <<<"$terminal"
	check "the caller gets no window change (SIGWINCH)" grep -q "window changes: 0" <<<"$terminal"
	grep -q "terminal kept" <<<"$terminal" || echo "$terminal"
fi

finish_checks
