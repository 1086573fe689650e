// flash_walk.cpp - staging, running and reporting one point of the failure walk.
#include "updater/flash_walk.hpp"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "updater/flash_fixture.hpp"

namespace kora::test {

namespace {

// The package directory; its b@ckup subdirectory is what backup_whole and restorable inspect, and
// its VERSION file is removed for a "refuse package" run.
constexpr const char *kPackage = "/volume1/upd@te";
constexpr const char *kRecord = "/etc/updater.unfinished";
constexpr const char *kTrace = "/tmp/walk.trace";

// Hashes the bytes with 64-bit FNV-1a and prints the result as 16 hex digits, so two flash states
// can be compared as short text; text[20] leaves room for the digits and the terminating NUL.
std::string hash_of(const std::string &bytes) {
	uint64_t h = 1469598103934665603ull;  // FNV-1a
	for (unsigned char c : bytes)
		h = (h ^ c) * 1099511628211ull;
	char text[20];
	snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
	return text;
}

// "PID PROGRAM DEVICE KIND ARGS = RESULT" lines of the device log.
std::vector<FlashOp> ops_of(const std::string &log) {
	// Each log line needs at least four words to count: the pid is read and dropped, ARGS and
	// RESULT are ignored, and shorter lines are skipped.
	std::vector<FlashOp> ops;
	std::istringstream in(log);
	for (std::string line; std::getline(in, line);) {
		std::istringstream words(line);
		std::string pid;
		FlashOp op;
		if (words >> pid >> op.program >> op.device >> op.kind)
			ops.push_back(op);
	}
	return ops;
}

// Compares each partition's saved file b@ckup/mtd_NAME with that partition's bytes cut out of
// `chip`; a missing or different file gives false, and a table with no parts gives true.
bool backup_whole(const FlashTable &flash, const std::string &chip) {
	for (const FlashPart &part : flash.parts)
		if (ReadFile(std::string(kPackage) + "/b@ckup/mtd_" + part.name) !=
		    PartOfChip(chip, flash, part.start, part.size))
			return false;
	return true;
}

// One run's entry split: the device's fault rules, strace's words (none: the run
// is not traced), and whether the package is refused.
struct RunRules {
	std::vector<std::string> faults;
	std::vector<std::string> strace;
	bool refuse_package = false;
};

// Only the first word picks the route: a "kill" rule goes to strace, but "write mtd2 3 kill"
// starts with "write" and stays a device fault. For example, "kill rename 4" becomes "-e
// inject=rename:signal=KILL:when=4".
RunRules split_rules(const std::vector<std::string> &rules) {
	RunRules split;
	for (const std::string &rule : rules) {
		std::istringstream words(rule);
		std::string verb, what, n;
		words >> verb >> what >> n;
		if (verb == "trace")
			split.strace.insert(split.strace.end(), {"-e", "trace=" + what});
		else if (verb == "kill")  // a device's rule starts with the kind of its call
			split.strace.insert(split.strace.end(), {"-e", "inject=" + what + ":signal=KILL:when=" + n});
		else if (rule == "refuse package")
			split.refuse_package = true;
		else
			split.faults.push_back(rule);
	}
	return split;
}

// The record says the run's flash must be put back from its mark.
bool restorable() {
	// Both conditions must hold: the in-use mark in b@ckup, and an "in-use " entry that starts a
	// line of the record after its first line.
	std::string record = ReadFile(kRecord);
	return std::filesystem::exists(std::string(kPackage) + "/b@ckup/in-use") &&
	       record.find("\nin-use ") != std::string::npos;
}

}  // namespace

const char *WalkFlashName(WalkFlash flash) {
	return flash == WalkFlash::kRedBoot ? "redboot" : "second";
}

PointReport RunWalkPoint(WalkFlash type, const std::vector<std::string> &faults) {
	return RunWalkRuns(type, {faults}, false);
}

// `before` is read after the devices are built but before the package is staged, so it is the chip
// every later comparison and the backup check go back to.
PointReport RunWalkRuns(WalkFlash type, const std::vector<std::vector<std::string>> &runs, bool reboots) {
	StageInstalledSystem(Edition::kStandard);
	FlashTable flash = InterruptedFlash(type);
	BuildDevices(flash);
	std::string before = FlashState(type);
	StagePackage(kPackage, InterruptedImages(type));

	PointReport report;
	for (size_t run = 0; run < runs.size(); ++run) {
		if (run > 0 && reboots)
			RebootFlash(type, flash);
		// Armed after the last look at the flash: the rules count this run's calls.
		size_t logged_before = DeviceLog().size();
		RunRules rules = split_rules(runs[run]);
		for (const std::string &rule : rules.faults)
			InjectFault(rule);
		if (rules.refuse_package)
			std::filesystem::remove(std::string(kPackage) + "/VERSION");
		report.status = rules.strace.empty() ? RunPackage(kPackage).status
		                                     : RunPackageUnderStrace(kPackage, rules.strace, kTrace).status;
		// Every first-run field is captured before any later run or reboot can change the flash or
		// the record.
		if (run == 0) {  // before anything else reads a device
			report.ops = ops_of(DeviceLog().substr(logged_before));
			report.first_status = report.status;
			report.first_chip_hash = hash_of(FlashState(type));
			report.first_restorable = restorable();
			if (!rules.strace.empty())
				report.calls = TracedCalls(kTrace);
		}
	}  // a rule of a numbered call fires once: the next run's calls pass it
	std::string after = FlashState(type);
	report.chip_as_before = after == before;
	report.chip_hash = hash_of(after);
	report.backup_present = std::filesystem::exists(std::string(kPackage) + "/b@ckup");
	// The saved copy is checked against the chip as it was before the first run, not against the
	// chip the runs left.
	report.backup_whole = report.backup_present && backup_whole(flash, before);
	report.user_told = ReadFile("/tmp/update.message").find("could not be restored completely") !=
	                   std::string::npos;
	report.archive = std::filesystem::exists("/volume1/KoraUpgrade.tar.gz");
	report.marker = std::filesystem::exists("/.NormalShutdown");
	report.record = std::filesystem::exists(kRecord);
	return report;
}

std::string FormatReport(const PointReport &r) {
	std::ostringstream out;
	for (const FlashOp &op : r.ops)
		out << "OP " << op.kind << " " << op.device << " " << op.program << "\n";
	for (const std::string &call : r.calls)
		out << "CALL " << call << "\n";
	// The field order here must match the order ParseReport reads them in; bools are written as 0
	// and 1, which the stream reads back.
	out << "RESULT " << r.status << " " << r.first_status << " " << r.chip_as_before << " " << r.chip_hash << " "
	    << r.backup_present << " " << r.backup_whole << " " << r.user_told << " " << r.archive << " " << r.marker
	    << " " << r.record << " " << r.first_chip_hash << " " << r.first_restorable << "\n";
	return out.str();
}

PointReport ParseReport(const std::string &text) {
	PointReport r;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);) {
		std::istringstream words(line);
		std::string tag;
		words >> tag;
		if (tag == "OP") {
			FlashOp op;
			words >> op.kind >> op.device >> op.program;
			r.ops.push_back(op);
		} else if (tag == "RESULT") {
			words >> r.status >> r.first_status >> r.chip_as_before >> r.chip_hash >> r.backup_present >>
			    r.backup_whole >> r.user_told >> r.archive >> r.marker >> r.record >> r.first_chip_hash >>
			    r.first_restorable;
		} else if (tag == "CALL") {
			// Drops the "CALL " tag and its space, keeping the call text whole even when it holds
			// spaces.
			r.calls.push_back(line.substr(5));
		}
	}
	return r;
}

// The count is 1-based. For ops [write mtd2, read mtd1, write mtd2] and n = 2, both writes of mtd2
// are counted, so call = 2 and the result is "write mtd2 2 errno 5". `n` must be below ops.size().
std::string RuleFor(const std::vector<FlashOp> &ops, size_t n, const std::string &action) {
	size_t call = 0;
	for (size_t i = 0; i <= n; ++i)
		if (ops[i].kind == ops[n].kind && ops[i].device == ops[n].device)
			++call;
	return ops[n].kind + " " + ops[n].device + " " + std::to_string(call) + " " + action;
}

}  // namespace kora::test
