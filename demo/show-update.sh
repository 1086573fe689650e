#!/bin/bash
# Inside the sandbox: put new kernel and ramdisk images into the package, show the
# flash, run the updater from its package directory, then show the flash again and
# what the run left behind.
#   show-update.sh [redboot|second]    the flash type the sandbox serves
cd /
flash_type=${1:-redboot}

# The images of the package: the kernel one erase block and a bit larger than its
# partition (so the ramdisk gives it blocks and moves), the libraries a new build.
dd if=/dev/urandom of=/volume1/upd@te/zImage bs=1024 count=1100 status=none
dd if=/dev/urandom of=/volume1/upd@te/rd.bin bs=1024 count=600 status=none
dd if=/dev/urandom of=/volume1/upd@te/AllLib.tgz bs=1024 count=900 status=none

# The FIS directory as the flash holds it (RedBoot flash), and the kernel's
# partitions: size and a digest of what each holds.
show_flash() {
	if [ "$flash_type" = redboot ]; then
		show_fis_directory
	fi
	for device in /dev/mtd[0-7]; do
		printf '   %s  %8d bytes  sha1 %s\n' "$device" "$(stat -c %s "$device")" \
			"$(sha1sum <"$device" | cut -c1-16)"
	done
}

show_fis_directory() {
	printf '   %-16s %-10s %-10s %-10s\n' "FIS entry" flash_base size data_len
	local i=0 name base mem size entry len
	while [ "$(od -An -tx1 -j $((i * 256)) -N1 /dev/mtd7 | tr -d ' ')" != "ff" ]; do
		name=$(dd if=/dev/mtd7 bs=256 skip=$i count=1 status=none | head -c 16 | tr -d '\0')
		read -r base mem size entry len <<<"$(od -An -w20 -tu4 -j $((i * 256 + 16)) -N 20 /dev/mtd7)"
		printf '   %-16s 0x%08X 0x%08X 0x%08X\n' "$name" "$base" "$size" "$len"
		i=$((i + 1))
	done
}

echo "== the flash ($flash_type) before the update:"
show_flash
echo "== /etc/korainfo.conf and /etc/crontab before the update:"
cat /etc/korainfo.conf /etc/crontab
echo "== /volume1/upd@te/updater (package: /volume1/upd@te)"
# strace only watches the writes to the progress file, to show every line in turn.
strace -qq -f -e trace=write -P /tmp/update.progress -o /tmp/progress.trace \
	/volume1/upd@te/updater 2>/tmp/updater.stderr
status=$?
echo "== the flash after the update:"
show_flash
echo "== /etc/korainfo.conf and /etc/crontab after the update:"
cat /etc/korainfo.conf /etc/crontab
echo "== progress lines, in the order written to /tmp/update.progress:"
sed -n 's/.*write([0-9]*, "\([^"]*\)".*/[\1]/p' /tmp/progress.trace | tr '\n' ' '
echo
echo "== exit status: $status"
echo "== /tmp/update.progress as it stands (the last line, blank-padded):"
echo "[$(cat /tmp/update.progress)]"
echo "== /var/log/koraupdate.log:"
cat /var/log/koraupdate.log
echo "== /tmp/update.message:"
cat /tmp/update.message 2>/dev/null || echo "(none)"
echo "== /volume1 after the run:"
ls -la /volume1
echo "== syslog:"
sleep 0.1
sed -e 's/^<[0-9]*>[A-Z][a-z][a-z] [ 0-9][0-9] [0-9:]* //' /sandbox/syslog
echo
if [ "$flash_type" = redboot ]; then
	echo "NOTE: the package was analysed against the installed system (its VERSION files,"
	echo "model and the system partition's room, listed by the sfdisk stand-in from"
	echo "demo/appliance/sim/sfdisk). Installed build 880 asks for the database step: it"
	echo "ran, but this appliance has no database server tools, so their commands failed"
	echo "(logged) and the update went on. The flash was saved into b@ckup (root's alone,"
	echo "each copy's size and SHA-256 in its mark), repartitioned, written, read back and"
	echo "re-entered in the FIS directory of the sandbox's simulated flash (the standard"
	echo "layout)."
else
	echo "NOTE: the kernel answered that its boot flash is of the second type"
	echo "(the standard layout in 243 units): no pre-flash step and no database step ran. The"
	echo "partitions were saved into b@ckup (each copy's size and SHA-256 in its mark); the"
	echo "kernel image no longer fits its partition, so the flash was formatted and divided"
	echo "anew (the ramdisk giving units); the partitions with an image in the package were"
	echo "written with dd, the others from their saved copies, each proved first."
fi
echo "The configuration migration ran after the writing: the crontab lost its vacuum"
echo "job and the eventtest key went."
exit $status
