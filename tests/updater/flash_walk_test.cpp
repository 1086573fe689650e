// The failure walk, on RedBoot flash and on the second flash type: for every
// operation that the flash serves during a successful update (every open, control,
// read and write, dd's included), a run in which that operation fails must end
// either in success or with the whole chip (and the second type's division) as it
// was. And for every operation of a rollback, a run in which the rollback fails
// there must end with code 20, the saved copy whole in b@ckup and the user told so.
//
// And for every operation of both, a power loss there (the updater killed) followed
// by another run must end with the new flash; so must a power loss before each file
// change of the end of a successful run, which never leaves the old flash with the
// new system's archive or marker, nor the old flash over a new one recorded as
// verified.
//
// Each point runs in a sandbox of its own (flash_walk_point), as many at a time as
// the machine has processors.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/appliance.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/flash_walk.hpp"

using namespace kora::test;

namespace {

using Point = std::vector<std::string>;  // the fault rules of one run

// Starts one point's sandbox with its standard output in `out`.
pid_t StartPoint(WalkFlash flash, const Point &rules, const std::string &out) {
	pid_t pid = fork();
	if (pid != 0)
		return pid;
	int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
		_exit(126);
	std::vector<std::string> args = {KORA_SANDBOX_PATH, "--", KORA_WALK_POINT_PATH, WalkFlashName(flash)};
	args.insert(args.end(), rules.begin(), rules.end());
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	execv(argv[0], argv.data());
	_exit(127);
}

// Runs every point, as many at a time as there are processors; their reports in
// the points' order.
std::vector<PointReport> RunPoints(WalkFlash flash, const std::vector<Point> &points) {
	unsigned parallel = std::max(1u, std::thread::hardware_concurrency());
	std::vector<std::string> outs;
	size_t next = 0, running = 0;
	while (next < points.size() || running > 0) {
		while (next < points.size() && running < parallel) {
			outs.push_back("/walk/point-" + std::to_string(next));
			StartPoint(flash, points[next++], outs.back());
			++running;
		}
		int status = 0;
		if (waitpid(-1, &status, 0) > 0)
			--running;
	}
	std::vector<PointReport> reports;
	for (const std::string &out : outs)
		reports.push_back(ParseReport(ReadFile(out)));
	return reports;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Describe(const Point &rules) {
	std::string text;
	for (const std::string &rule : rules)
		text += (text.empty() ? "" : " + ") + rule;
	return text;
}

// The operation whose failure ends the writing last: the last FIS entry rewrite on
// RedBoot flash, the last write of dd on the second type.
size_t LastWritingOp(WalkFlash flash, const std::vector<FlashOp> &ops) {
	size_t last = ops.size();
	for (size_t n = 0; n < ops.size(); ++n)
		if (flash == WalkFlash::kRedBoot ? ops[n].kind == "fisentry"
		                                 : ops[n].kind == "write" && ops[n].program == "dd")
			last = n;
	return last;
}

// The rules that make the writing fail at `last` for good: on RedBoot flash the
// FIS entry rewrite (never retried); on the second type the last dd write, and the
// last write of each of the two attempts after it (each writes the partition again
// from its start).
Point FailLastWriting(WalkFlash flash, const std::vector<FlashOp> &ops, size_t last) {
	if (flash == WalkFlash::kRedBoot)
		return {RuleFor(ops, last, "errno 5")};
	size_t calls = 0;  // writes of that partition in one attempt
	for (size_t n = 0; n <= last; ++n)
		if (ops[n].kind == "write" && ops[n].device == ops[last].device)
			++calls;
	Point rules;
	for (size_t attempt = 1; attempt <= 3; ++attempt)
		rules.push_back("write " + ops[last].device + " " + std::to_string(attempt * calls) + " errno 5");
	return rules;
}

class FlashWalk : public testing::TestWithParam<WalkFlash> {
 protected:
	void SetUp() override {
		WriteFile("/walk/.keep", "");
		reference_ = RunPoints(GetParam(), {{}})[0];
		ASSERT_EQ(reference_.status, 0) << "the update without faults does not succeed";
		ASSERT_FALSE(reference_.ops.empty());
	}
	PointReport reference_;
};

INSTANTIATE_TEST_SUITE_P(Flash, FlashWalk, testing::Values(WalkFlash::kRedBoot, WalkFlash::kSecond),
                         [](const testing::TestParamInfo<WalkFlash> &flash) {
	                         return std::string(flash.param == WalkFlash::kRedBoot ? "RedBoot" : "Second");
                         });

TEST_P(FlashWalk, EveryOperationOfASuccessfulRun) {
	auto start = std::chrono::steady_clock::now();
	std::vector<Point> points;
	for (size_t n = 0; n < reference_.ops.size(); ++n) {
		points.push_back({RuleFor(reference_.ops, n, "errno 5")});
		if (reference_.ops[n].program == "dd")  // dd killed half way, too
			points.push_back({RuleFor(reference_.ops, n, "kill")});
	}
	std::vector<PointReport> reports = RunPoints(GetParam(), points);
	size_t succeeded = 0, restored = 0;
	for (size_t i = 0; i < points.size(); ++i) {
		const PointReport &r = reports[i];
		std::string at = Describe(points[i]) + " (exit status " + std::to_string(r.status) + ")";
		ASSERT_FALSE(r.ops.empty()) << at << ": the point did not run";
		if (r.status == 0) {
			++succeeded;
			EXPECT_EQ(r.chip_hash, reference_.chip_hash) << at << ": success with another flash";
			EXPECT_FALSE(r.backup_present) << at;
		} else {
			++restored;
			EXPECT_TRUE(r.chip_as_before) << at << ": failed and the chip is not as it was";
		}
	}
	printf("%s: walked %zu points over the %zu flash operations of a successful run: %zu "
	       "succeeded, %zu failed with the chip as it was (%.1f s)\n",
	       WalkFlashName(GetParam()), points.size(), reference_.ops.size(), succeeded, restored,
	       SecondsSince(start));
}

TEST_P(FlashWalk, EveryOperationOfTheRollback) {
	auto start = std::chrono::steady_clock::now();
	// The last step of the writing fails: everything written is rolled back.
	size_t last = LastWritingOp(GetParam(), reference_.ops);
	ASSERT_LT(last, reference_.ops.size());
	Point base = FailLastWriting(GetParam(), reference_.ops, last);
	PointReport failed = RunPoints(GetParam(), {base})[0];
	ASSERT_EQ(failed.status, 20);
	ASSERT_TRUE(failed.chip_as_before);
	ASSERT_FALSE(failed.backup_present);

	std::vector<Point> points;
	for (size_t m = last + 1; m < failed.ops.size(); ++m) {
		points.push_back(base);
		points.back().push_back(RuleFor(failed.ops, m, "errno 5"));
	}
	ASSERT_FALSE(points.empty());
	std::vector<PointReport> reports = RunPoints(GetParam(), points);
	size_t recovered = 0;
	for (size_t i = 0; i < points.size(); ++i) {
		const PointReport &r = reports[i];
		std::string at = Describe(points[i]);
		ASSERT_FALSE(r.ops.empty()) << at << ": the point did not run";
		EXPECT_EQ(r.status, 20) << at;
		if (r.chip_as_before && !r.backup_present) {
			++recovered;  // a later attempt wrote it after all, or the step's failure is only logged
			continue;
		}
		EXPECT_TRUE(r.backup_whole) << at << ": the saved copy is not kept whole";
		EXPECT_TRUE(r.user_told) << at << ": the message file does not say so";
	}
	printf("%s: walked %zu points over the %zu flash operations of the rollback, %zu of them ended with "
	       "the old flash all the same (%.1f s)\n",
	       WalkFlashName(GetParam()), points.size(), failed.ops.size() - last - 1, recovered,
	       SecondsSince(start));
}

// A power loss: the updater killed at each flash operation of a successful run and
// of its rollback (whether it or its dd issued it), then run again, with and
// without a reboot in between; at a few points killed a second time during that
// run's restore, then run a third time. Every one must end with exit 0, the new
// flash byte for byte as an uninterrupted run leaves it (the FIS directory or the
// second type's table included) and no b@ckup.
TEST_P(FlashWalk, EveryOperationKilledThenRunAgain) {
	auto start = std::chrono::steady_clock::now();
	std::vector<Point> kills;
	for (size_t n = 0; n < reference_.ops.size(); ++n)
		kills.push_back({RuleFor(reference_.ops, n, "kill updater")});
	size_t last = LastWritingOp(GetParam(), reference_.ops);
	ASSERT_LT(last, reference_.ops.size());
	Point base = FailLastWriting(GetParam(), reference_.ops, last);
	PointReport failed = RunPoints(GetParam(), {base})[0];
	ASSERT_EQ(failed.status, 20);
	for (size_t m = last + 1; m < failed.ops.size(); ++m) {
		kills.push_back(base);
		kills.back().push_back(RuleFor(failed.ops, m, "kill updater"));
	}
	std::vector<Point> points;
	size_t killed_twice = 0;
	for (size_t i = 0; i < kills.size(); ++i) {
		for (bool reboot : {false, true}) {
			Point point = kills[i];
			if (reboot)
				point.insert(point.begin(), "--reboot");
			if (i % 8 == 5) {  // the next run's first write: its restore, where it has one
				point.insert(point.end(), {"--then", "write * 1 kill updater"});
				++killed_twice;
			}
			point.push_back("--then");
			points.push_back(point);
		}
	}
	std::vector<PointReport> reports = RunPoints(GetParam(), points);
	for (size_t i = 0; i < points.size(); ++i) {
		const PointReport &r = reports[i];
		std::string at = Describe(points[i]) + " (exit status " + std::to_string(r.status) + ")";
		ASSERT_FALSE(r.ops.empty()) << at << ": the point did not run";
		EXPECT_NE(r.first_status, 0) << at << ": the first run was not cut off";
		EXPECT_EQ(r.status, 0) << at;
		EXPECT_EQ(r.chip_hash, reference_.chip_hash) << at << ": not the new flash";
		EXPECT_FALSE(r.backup_present) << at << ": b@ckup left";
	}
	printf("%s: killed the updater at %zu points (%zu flash operations of a successful run, %zu of "
	       "its rollback), each run again with and without a reboot: %zu runs, %zu of them killed "
	       "again during the next run (%.1f s)\n",
	       WalkFlashName(GetParam()), kills.size(), reference_.ops.size(), kills.size() - reference_.ops.size(),
	       points.size(), killed_twice, SecondsSince(start));
}

// A power loss in the end of a successful run: the updater killed before each call
// that changes a file from the record of its verified new flash on (the record, the
// archive's move, the orderly-shutdown marker, the mark, the record's removal, each
// copy and b@ckup itself), then run again, with and without a reboot, with the same
// package or with one the analysis refuses. With the same package every one ends with
// exit 0, the new flash, the next boot prepared and nothing of the copy left. With
// the refused one, never the old flash with the new system's archive or the marker,
// and never the old flash once the killed run had recorded its new flash as verified
// (or removed its mark).
TEST_P(FlashWalk, EveryStepOfTheEndKilledThenRunAgain) {
	auto start = std::chrono::steady_clock::now();
	PointReport traced = RunPoints(GetParam(), {{"trace rename,unlink,unlinkat,clone"}})[0];
	ASSERT_EQ(traced.status, 0);
	const std::vector<std::string> &calls = traced.calls;
	size_t first = FindCall(calls, "rename(", ", \"/etc/updater.unfinished\")", 2);
	ASSERT_LT(first, calls.size()) << "no record of the verified flash in the run's calls";
	struct Kill {
		std::string call;  // as strace wrote it
		bool reboot;
		bool refused;
	};
	std::vector<Point> points;
	std::vector<Kill> kills;
	for (size_t i = first; i < calls.size(); ++i) {
		std::string name = calls[i].substr(0, calls[i].find('('));
		for (bool reboot : {false, true})
			for (bool refused : {false, true}) {
				Point point;
				if (reboot)
					point.push_back("--reboot");
				point.insert(point.end(), {"kill " + name + " " + std::to_string(CallOrdinal(calls, i)), "--then"});
				if (refused)
					point.push_back("refuse package");
				points.push_back(point);
				kills.push_back({calls[i], reboot, refused});
			}
	}
	std::vector<PointReport> reports = RunPoints(GetParam(), points);
	const bool redboot = GetParam() == WalkFlash::kRedBoot;
	for (size_t i = 0; i < points.size(); ++i) {
		const PointReport &r = reports[i];
		const Kill &k = kills[i];
		std::string at = "killed at " + k.call + (k.reboot ? ", rebooted" : "") +
		                 (k.refused ? ", the package refused" : "") + " (exit status " + std::to_string(r.status) + ")";
		ASSERT_FALSE(r.ops.empty()) << at << ": the point did not run";
		EXPECT_EQ(r.first_status, 128 + 9) << at << ": the first run was not cut off";
		EXPECT_EQ(r.first_chip_hash, reference_.chip_hash) << at << ": the killed run had not written the new flash";
		EXPECT_FALSE(r.chip_as_before && (r.archive || r.marker)) << at << ": the old flash with the new archive or marker";
		if (!r.first_restorable) {
			EXPECT_EQ(r.chip_hash, reference_.chip_hash) << at << ": the old flash written over a verified new one";
		}
		if (k.refused) {
			EXPECT_EQ(r.status, 7) << at;
			continue;
		}
		EXPECT_EQ(r.status, 0) << at;
		EXPECT_EQ(r.chip_hash, reference_.chip_hash) << at << ": not the new flash";
		EXPECT_TRUE(r.archive) << at;
		EXPECT_EQ(r.marker, redboot) << at;
		EXPECT_FALSE(r.backup_present) << at << ": b@ckup left";
		EXPECT_FALSE(r.record) << at << ": the record left";
	}
	printf("%s: killed the updater before each of the %zu file changes of the end of a run, each run again with "
	       "and without a reboot, with the same package and a refused one: %zu runs (%.1f s)\n",
	       WalkFlashName(GetParam()), calls.size() - first, points.size(), SecondsSince(start));
}

}  // namespace
