// flash_walk.hpp - one point of the failure walk: the update of a small flash of
// either type (the kernel one erase block or unit too large, so that another
// partition gives one and the flash is re-divided), run with fault rules armed in
// the flash, and what the run left behind. The walk test runs each point in a
// sandbox of its own (flash_walk_point) and reads the point's report from its
// standard output.
#pragma once

#include <string>
#include <vector>

#include "updater/interrupted_fixture.hpp"

namespace kora::test {

// One operation the flash served, as its log names it.
struct FlashOp {
	std::string kind;     // open, read, write, erase, getinfo, lock, unlock, geometry, fisentry
	std::string device;   // mtd0 ... mtd7
	std::string program;  // the caller: updater, dd ...
};

// The flash a walk updates (updater/interrupted_fixture.hpp).
using WalkFlash = UpdateFlash;

// The name of a walk flash as the point program takes it: "redboot", "second".
const char *WalkFlashName(WalkFlash flash);

// What one point's run left behind.
struct PointReport {
	int status = -1;                // the updater's exit status (of the last run)
	int first_status = -1;          // the first run's
	bool chip_as_before = false;    // every byte of the chip (and the second type's
	                                // division) as before the run
	std::string chip_hash;          // the chip (and division) after the run
	bool backup_whole = false;      // b@ckup holds every partition as it was
	bool backup_present = false;    // b@ckup exists
	bool user_told = false;         // the message file says the saved copy stays
	std::vector<FlashOp> ops;       // every operation of the run, in order
	// What the last run left besides the flash: the next boot's files and the copy's.
	bool archive = false;           // KoraUpgrade.tar.gz in the data volume
	bool marker = false;            // the orderly-shutdown marker
	bool record = false;            // /etc/updater.unfinished
	// After the first run: its flash, and whether what it left would have a later run
	// put the old flash back (a mark, and a record that says "in-use").
	std::string first_chip_hash;
	bool first_restorable = false;
	std::vector<std::string> calls;  // the first run's traced system calls (a "trace" rule)
};

// Stages the appliance, the package and the flash with `faults` armed, runs the
// update and reports.
PointReport RunWalkPoint(WalkFlash flash, const std::vector<std::string> &faults);

// The same update run once for each entry of `runs`, with that entry's fault rules
// armed for that run only (a run killed by a "kill updater" rule is a power loss),
// besides which a run's entry may hold
//   "trace CALLS"         the run under strace, its calls of CALLS ("rename,unlink")
//                         reported (PointReport::calls; the first run only);
//   "kill SYSCALL N"      the updater killed by strace at the N-th call of SYSCALL
//                         (before it is made): a power loss between two file changes;
//   "refuse package"      the package's VERSION removed first (the analysis refuses it);
// with `reboot`, the kernel's partitions are read anew from the flash between the
// runs (from the FIS directory on RedBoot flash, from the chip's table on the second
// type). The report: the first run's operations, the last run's status and what
// the runs left behind.
PointReport RunWalkRuns(WalkFlash flash, const std::vector<std::vector<std::string>> &runs, bool reboot);

// The report as text lines ("OP kind device program", "RESULT ...") and back.
std::string FormatReport(const PointReport &report);
PointReport ParseReport(const std::string &text);

// The rule that fails the `n`-th operation (0-based) of `ops` with `action`
// ("errno 5", "kill"): its kind and device, counted among the calls of that kind
// on that device.
std::string RuleFor(const std::vector<FlashOp> &ops, size_t n, const std::string &action);

}  // namespace kora::test
