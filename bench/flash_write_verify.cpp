// flash_write_verify - the update's write and read-back of one image onto a
// simulated flash partition against dd and cmp doing the same, in one run inside the
// sandbox (bench/flash_update_bench.sh starts it there), and the peak resident
// memory of whole update runs with images of growing size.
//
//   flash_write_verify ROUNDS MIB...     (the first size is the timed one)
//
// The timed partition is /dev/mtd1 ("zImage"), exactly as large as the first image.
// Both sides start from an erased partition (the erase is not timed): dd writes the
// image with bs=16384 and cmp compares the device with it; the update path copies
// with UPDTCopyFile (16 KiB blocks, as the update writes) and compares with
// UPDTVerifyFile (8 KiB blocks), counting its progress as during an update.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "flash/image_io.h"
#include "kora/mtd.h"
#include "context/run_context.h"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "updater/flash_fixture.hpp"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char *kImage = "/tmp/image";
constexpr const char *kDevice = "/dev/mtd1";
constexpr const char *kPackage = "/volume1/upd@te";

// Runs a program to its end; its exit status, and its rusage in `usage` when given.
int run(const std::vector<std::string> &args, struct rusage *usage = nullptr) {
	std::vector<char *> argv;
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid;
	if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
		return -1;
	int status = 0;
	struct rusage ignored;
	wait4(pid, &status, 0, usage != nullptr ? usage : &ignored);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double ms_since(Clock::time_point start) {
	return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double dd_and_cmp(const std::string &size_bytes) {
	auto start = Clock::now();
	if (run({"/bin/dd", std::string("if=") + kImage, std::string("of=") + kDevice, "bs=16384",
	         "status=none"}) != 0 ||
	    run({"/usr/bin/cmp", "-n", size_bytes, kImage, kDevice}) != 0) {
		fprintf(stderr, "dd or cmp failed\n");
		exit(1);
	}
	return ms_since(start);
}

double update_path(uint64_t size) {
	using namespace kora::updater;
	gUpdateState.ullProgressTotal = 2 * size;
	gUpdateState.ullProgressDone = 0;
	current_run().progress().enter('P', 60);
	auto start = Clock::now();
	if (UPDTCopyFile(kImage, kDevice, size, 16384) != 0 ||
	    UPDTVerifyFile(kImage, kDevice, size, 8192) != 0) {
		fprintf(stderr, "the update path failed\n");
		exit(1);
	}
	return ms_since(start);
}

double median(std::vector<double> v) {
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

void time_write_and_verify(int rounds, uint64_t size) {
	run({"/bin/dd", "if=/dev/urandom", std::string("of=") + kImage, "bs=1M",
	     "count=" + std::to_string(size >> 20), "status=none"});
	std::vector<double> tool, update;
	for (int i = 0; i < rounds; ++i) {  // interleaved: both see the same machine
		KORAMTDErasePartition(kDevice);
		tool.push_back(dd_and_cmp(std::to_string(size)));
		KORAMTDErasePartition(kDevice);
		update.push_back(update_path(size));
	}
	printf("%llu MiB image, %d rounds: dd bs=16384 + cmp  best %7.1f ms  median %7.1f ms\n",
	       static_cast<unsigned long long>(size >> 20), rounds, *std::min_element(tool.begin(), tool.end()),
	       median(tool));
	printf("%*s update write + verify  best %7.1f ms  median %7.1f ms\n", 22, "",
	       *std::min_element(update.begin(), update.end()), median(update));
	printf("ratio (medians, update / dd + cmp): %.2f\n", median(update) / median(tool));
}

// The standard layout with a kernel partition of `kernel` bytes, on a chip from 0.
kora::test::FlashTable large_standard_flash(uint32_t kernel) {
	return kora::test::ConsecutiveFlash(0, 0x10000,
	                                    {{"RedBoot", 0x40000}, {"zImage", kernel},
	                                     {"rd.gz", 0x100000}, {"AllLib.tgz", 0x100000},
	                                     {"vendor", 0x10000}, {"koracfg", 0x80000},
	                                     {"RedBoot Config", 0x10000}, {"FIS Directory", 0x10000}});
}

// The peak resident memory of the process `pid` so far, from /proc (0 once gone).
long peak_kib(pid_t pid) {
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	for (std::string line; std::getline(status, line);)
		if (line.rfind("VmHWM:", 0) == 0)
			return atol(line.c_str() + 6);
	return 0;
}

// A whole update of a package whose kernel image is `mib` MiB: the updater's own
// peak resident memory (sampled while it runs) and that of it and the programs it
// ran (from wait4).
void measure_update_memory(uint64_t mib, uint32_t kernel_partition) {
	using namespace kora::test;
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(large_standard_flash(kernel_partition));
	StagePackage(kPackage, {});
	run({"/bin/dd", "if=/dev/urandom", std::string("of=") + kPackage + "/zImage", "bs=1M",
	     "count=" + std::to_string(mib), "status=none"});
	std::string argv0 = std::string(kPackage) + "/updater";
	char *argv[] = {argv0.data(), nullptr};
	// dd's reports on the standard error of the backup are no part of the figures.
	posix_spawn_file_actions_t quiet;
	posix_spawn_file_actions_init(&quiet);
	posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
	pid_t pid;
	int spawned = posix_spawn(&pid, UpdaterPath().c_str(), &quiet, nullptr, argv, environ);
	posix_spawn_file_actions_destroy(&quiet);
	if (spawned != 0)
		exit(1);
	long own = 0;
	int status = 0;
	struct rusage usage {};
	while (wait4(pid, &status, WNOHANG, &usage) == 0) {
		own = std::max(own, peak_kib(pid));
		usleep(2000);
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "the update of a %llu MiB image failed\n", static_cast<unsigned long long>(mib));
		exit(1);
	}
	printf("update of a %3llu MiB image: updater peak RSS %5.1f MiB (with the programs it ran: "
	       "%5.1f MiB)\n",
	       static_cast<unsigned long long>(mib), own / 1024.0, usage.ru_maxrss / 1024.0);
}

}  // namespace

int main(int argc, char **argv) {
	if (argc < 3) {
		fprintf(stderr, "usage: flash_write_verify ROUNDS MIB...\n");
		return 2;
	}
	int rounds = atoi(argv[1]);
	uint64_t largest = 0;
	for (int i = 2; i < argc; ++i)
		largest = std::max<uint64_t>(largest, static_cast<uint64_t>(atoll(argv[i])));
	uint64_t timed = static_cast<uint64_t>(atoll(argv[2])) << 20;
	kora::test::StageInstalledSystem(kora::test::Edition::kStandard);
	kora::test::BuildDevices(large_standard_flash(static_cast<uint32_t>(timed)));
	time_write_and_verify(rounds, timed);
	for (int i = 2; i < argc; ++i)
		measure_update_memory(static_cast<uint64_t>(atoll(argv[i])),
		                      static_cast<uint32_t>(largest << 20));
	return 0;
}
