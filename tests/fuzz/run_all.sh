#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, all at once, each from a
# copy of its seed corpus (tests/fuzz/corpus/<target>/, never written to).
#   tests/fuzz/run_all.sh BUILD_DIR [SECONDS_PER_TARGET]
# A crash, a leak, a timeout, a failed check or a sanitizer report fails the run and
# prints the target's report and the input (hex). At the end each target's
# executions per second and coverage are printed.
set -euo pipefail
build=$1
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-run
rm -rf "$work"
mkdir -p "$work"
mapfile -t targets <"$build/fuzz-targets.txt"

run_target() {  # run_target NAME: the libFuzzer run, its log in $work/NAME.log
	local name=$1 corpus=$work/$name.corpus
	mkdir -p "$corpus"
	[ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$corpus/"
	"$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
		-max_len=4096 -print_final_stats=1 -artifact_prefix="$work/$name-" "$corpus" \
		>"$work/$name.log" 2>&1
}

pids=()
for name in "${targets[@]}"; do
	run_target "$name" &
	pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
	wait "${pids[$i]}" || failed+=("${targets[$i]}")
done

printf '%-16s %12s %8s %8s\n' target execs/s cov features
for name in "${targets[@]}"; do
	log=$work/$name.log
	execs=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
	last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
	cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
	ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*' || true)
	printf '%-16s %12s %8s %8s\n' "$name" "${execs:--}" "${cov:--}" "${ft:--}"
done

for name in "${failed[@]}"; do
	echo "== fuzz target $name FAILED"
	grep -vE '^#[0-9]+' "$work/$name.log" | tail -60
	for input in "$work/$name"-*; do
		[ -f "$input" ] || continue
		echo "-- input $input:"
		od -A x -t x1z -v "$input" | head -40
	done
done
[ ${#failed[@]} -eq 0 ]
