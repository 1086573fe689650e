// The run-time preconditions in whole runs of the update program, now that the
// analysis decides them: the flash driver buffer (system call 405) on installed
// builds from 351, the uptime limit below; and the MTU of eth0 lowered for the run
// and put back at its end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/appliance.hpp"
#include "support/network.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume1/pkg";

struct PreconditionCase {
	const char *label;
	const char *installed_build;
	long uptime;             // seconds; -1: the sandbox's own
	const char *kernel;      // system call 405's answer; nullptr: it succeeds
	int code;
	bool buffer_used;        // system call 405 was made
	const char *message;     // /tmp/update.message, "" for none
};
void PrintTo(const PreconditionCase &c, std::ostream *out) { *out << c.label; }

constexpr const char *kRebootFirst =
    "extramsg=\"To perform upgrade task, you have to REBOOT your Kora Box first.\"\n";
constexpr const char *kRebootNow =
    "extramsg=\"Please reboot the system and upgrade immediately.\"\n";

const PreconditionCase kCases[] = {
    {"Build350Up300Seconds", "350", 300, nullptr, 0, false, ""},
    {"Build350Up301Seconds", "350", 301, nullptr, 24, false, kRebootFirst},
    {"Build351Up301SecondsUsesTheBuffer", "351", 301, nullptr, 0, true, ""},
    {"Build351BufferRefusedEnomem", "351", -1, "errno 12\n", 23, true, kRebootNow},
    {"Build351KernelWithoutTheCall", "351", -1, "enosys\n", 0, true, ""},
};

class Preconditions : public testing::TestWithParam<PreconditionCase> {};

TEST_P(Preconditions, InAFullRun) {
	const PreconditionCase &c = GetParam();
	StageAcceptedUpdate(kPackage);
	StageInstalled(VersionText("2", c.installed_build));
	if (c.kernel != nullptr)
		WriteFile("/sim/syscall-405", c.kernel);
	RunResult r = RunPackage(kPackage, c.uptime);
	EXPECT_EQ(r.status, c.code);
	EXPECT_EQ(ReadFile("/tmp/update.message"), c.message);
	std::string calls = ReadFile("/sim/syscall.log");
	EXPECT_EQ(calls.find("405 1\n") != std::string::npos, c.buffer_used) << calls;
	EXPECT_EQ(calls.find("405 0\n") != std::string::npos, c.buffer_used) << calls;
	if (c.code != 0) {
		EXPECT_EQ(ReadProgress(), Line("A:-" + std::to_string(c.code) + ":"));
	}
}

INSTANTIATE_TEST_SUITE_P(Builds, Preconditions, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PreconditionCase> &row) {
	                         return std::string(row.param.label);
                         });

// eth0's MTU during and after a successful run. The program that moves the
// package's archive (mv) is wrapped so that it records eth0's live MTU and the
// stored eth0_mtu at that moment, near the end of the run.
struct MtuCase {
	const char *label;
	std::vector<TestInterface> eth0;  // empty: no eth0 (the setter fails part way)
	bool supported;                   // supportMTU="yes" in the defaults
	std::string during;               // "<live> <stored>" when the shutdown was marked
	int live_after;                   // -1: no eth0
};
void PrintTo(const MtuCase &c, std::ostream *out) { *out << c.label; }

TestInterface Eth0(Driver driver, int speed) {
	return {.name = "eth0", .driver = driver, .speed = speed, .mtu = 9000};
}

const MtuCase kMtuCases[] = {
    // The one slow case: a live change takes a 5-second pause, twice.
    {"Link1000LoweredLiveAndRestored", {Eth0(Driver::kTap, 1000)}, true, "1500 1500", 9000},
    {"Link100StoredOnly", {Eth0(Driver::kTap, 100)}, true, "9000 1500", 9000},
    {"SetterFailingPartWayIsUndone", {}, true, "none 1500", -1},
    {"ModelWithoutMtuSupport", {Eth0(Driver::kTap, 100)}, false, "9000 9000", 9000},
};

void WrapMove() {
	std::string mv = ReadFile("/usr/bin/mv");
	ASSERT_FALSE(mv.empty());
	WriteFile("/usr/bin/mv.real", mv, 0755);
	WriteFile("/usr/bin/mv",
	          "#!/bin/sh\n"
	          "live=$(cat /sys/class/net/eth0/mtu 2>/dev/null || echo none)\n"
	          "stored=$(sed -n 's/^eth0_mtu=\"\\(.*\\)\"$/\\1/p' /etc/korainfo.conf)\n"
	          "echo \"$live $stored\" > /tmp/mtu-during-run\n"
	          "exec /usr/bin/mv.real \"$@\"\n",
	          0755);
	WriteFile(std::string(kPackage) + "/hda1.tgz", "new system files");
}

class MtuForTheRun : public testing::TestWithParam<MtuCase> {};

TEST_P(MtuForTheRun, LoweredThenPutBack) {
	const MtuCase &c = GetParam();
	TestNetwork net(c.eth0);
	StageAcceptedUpdate(kPackage);
	StageInstalled(VersionText("2", "903"), kModel,
	               c.supported ? "supportMTU=\"yes\"\n" : "supportMTU=\"no\"\n");
	WriteFile("/etc/korainfo.conf", "eth0_mtu=\"9000\"\n");
	WrapMove();
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(ReadFile("/tmp/mtu-during-run"), c.during + "\n");
	EXPECT_EQ(ReadFile("/etc/korainfo.conf"), "eth0_mtu=\"9000\"\n");
	std::string live = ReadFile("/sys/class/net/eth0/mtu");
	EXPECT_EQ(live.empty() ? -1 : std::stoi(live), c.live_after);
}

INSTANTIATE_TEST_SUITE_P(Eth0, MtuForTheRun, testing::ValuesIn(kMtuCases),
                         [](const testing::TestParamInfo<MtuCase> &row) {
	                         return std::string(row.param.label);
                         });

}  // namespace
