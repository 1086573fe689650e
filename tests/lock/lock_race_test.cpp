// /tmp/lock raced: with the directory missing (boot, or /tmp cleaned), four root
// processes make their first lock request at once while another local user (uid
// 65534) keeps planting something at /tmp/lock and removing it again: its own
// directory, a link to a file of root's, a FIFO. Every request succeeds, no two
// root processes ever hold the same lock exclusive at once, nothing outside
// /tmp/lock changes mode or owner, and nothing piles up beside it. The same holds
// where renameat2 is missing or refuses its flags (an older kernel or file system).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kora/error.h"
#include "kora/lock.h"
#include "support/appliance.hpp"
#include "support/old_kernel.hpp"
#include "support/planter.hpp"

using namespace kora::test;

namespace {

constexpr int kRootProcesses = 4;
constexpr int kTrials = 25;
// Made by whichever root process holds LOCK_PW exclusive, removed before it lets go:
// a second holder finds it there.
constexpr char kHolderMark[] = "/tmp/holder-of-lock-pw";

struct PlantCase {
	const char *name;
	bool (*plant)();   // as uid 65534, at /tmp/lock
	void (*remove)();  // the same user takes it away again
};

const PlantCase kPlants[] = {
    {"Directory", [] { return mkdir("/tmp/lock", 0777) == 0; }, [] { (void)rmdir("/tmp/lock"); }},
    {"LinkToShadow", [] { return symlink("/etc/shadow", "/tmp/lock") == 0; }, [] { (void)unlink("/tmp/lock"); }},
    {"Fifo", [] { return mkfifo("/tmp/lock", 0666) == 0; }, [] { (void)unlink("/tmp/lock"); }},
};

void PrintTo(const PlantCase &c, std::ostream *out) { *out << c.name; }

// A root process's first lock request and its hold: 0 when it held LOCK_PW
// exclusive alone, 2 when another held it too, 16 + the code's high byte when the
// request failed (0x0C00: 28).
int FirstRequestAlone() {
	if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, KLIB_LOCK_TIMEOUT) != 0)
		return 16 + ((KLIBErrorGet() >> 8) & 0x7f);
	const int mark = open(kHolderMark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	usleep(2000);  // long enough for a second holder to be seen
	if (mark >= 0) {
		close(mark);
		unlink(kHolderMark);
	}
	KLIBFileUnlock(LOCK_PW);
	return mark >= 0 ? 0 : 2;
}

// Starts kRootProcesses processes that make their first request together, on `kernel`
// when given; their exit statuses once all ended (125: the kernel's filter is missing).
std::vector<int> RaceFirstRequests(std::optional<OldKernel> kernel) {
	int go[2];
	EXPECT_EQ(pipe(go), 0);
	std::vector<pid_t> children;
	fflush(nullptr);
	for (int i = 0; i < kRootProcesses; ++i) {
		const pid_t child = fork();
		if (child == 0) {
			close(go[1]);
			if (kernel && !InstallOldKernel(*kernel))
				_exit(125);
			char byte;
			_exit(read(go[0], &byte, 1) == 1 ? FirstRequestAlone() : 3);
		}
		children.push_back(child);
	}
	close(go[0]);
	EXPECT_EQ(write(go[1], "gggg", kRootProcesses), kRootProcesses);
	close(go[1]);
	std::vector<int> results;
	for (pid_t child : children) {
		int status = 0;
		waitpid(child, &status, 0);
		results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
	}
	return results;
}

// Root removes /tmp/lock, whatever stands there; the planter's next plant may fall
// between rm's listing and its removal, so it is tried again.
bool RemoveLockDir() {
	for (int attempt = 0; attempt < 100; ++attempt)
		if (system("rm -rf /tmp/lock 2>/dev/null") == 0)
			return true;
	return false;
}

struct stat StatOf(const char *path) {
	struct stat st{};
	EXPECT_EQ(lstat(path, &st), 0) << path;
	return st;
}

// The trials of one plant on `kernel` (this machine's when not given).
void RaceTrials(const PlantCase &plant_case, std::optional<OldKernel> kernel) {
	static const PlantCase *plant;
	plant = &plant_case;
	WriteFile("/etc/shadow", "root:*:19000:0:99999:7:::\n", 0640);
	const struct stat shadow = StatOf("/etc/shadow");
	const struct stat etc = StatOf("/etc");
	const pid_t planter = PlantAsNobody([] { return true; }, true, [] {
		for (;;) {
			if (plant->plant())
				plant->remove();
		}
	});
	ASSERT_GT(planter, 0);
	for (int trial = 0; trial < kTrials; ++trial) {
		SCOPED_TRACE(trial);
		ASSERT_TRUE(RemoveLockDir());
		for (int result : RaceFirstRequests(kernel))
			EXPECT_EQ(result, 0) << "2: two exclusive holders; 16 + code: a request failed; 125: no filter\n"
			                      << ReadFile("/sandbox/syslog");
	}
	EndPlanter(planter);
	const struct stat shadow_after = StatOf("/etc/shadow");
	EXPECT_EQ(shadow_after.st_mode, shadow.st_mode);
	EXPECT_EQ(shadow_after.st_uid, shadow.st_uid);
	EXPECT_EQ(StatOf("/etc").st_mode, etc.st_mode);
	EXPECT_FALSE(FileExists("/etc/lock_pw")) << "made through the link";
	const struct stat dir = StatOf("/tmp/lock");
	EXPECT_TRUE(S_ISDIR(dir.st_mode));
	EXPECT_EQ(dir.st_uid, 0u);
	// Every plant was empty: none stays beside the directory.
	EXPECT_EQ(system("test -z \"$(ls -d /tmp/lock.* 2>/dev/null)\""), 0);
}

class LockDirRace : public testing::TestWithParam<PlantCase> {};

TEST_P(LockDirRace, EveryFirstRequestSucceedsAloneAndNothingElseChanges) { RaceTrials(GetParam(), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(Plants, LockDirRace, testing::ValuesIn(kPlants),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// The same trials where renameat2 is missing or refuses its flags.
class LockDirRaceOnOldKernel : public testing::TestWithParam<std::tuple<PlantCase, OldKernel>> {};

TEST_P(LockDirRaceOnOldKernel, EveryFirstRequestSucceedsAloneAndNothingElseChanges) {
	RaceTrials(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Plants, LockDirRaceOnOldKernel,
                         testing::Combine(testing::ValuesIn(kPlants),
                                          testing::Values(OldKernel::kNoRenameat2, OldKernel::kRenameFlagsRefused)),
                         [](const auto &case_info) {
	                         return std::string(std::get<0>(case_info.param).name) + "_" +
	                                OldKernelName(std::get<1>(case_info.param));
                         });

// /tmp/lock missing while three processes of another user (uid 65534) keep planting
// at its name and never take their plant away, where renameat2 is missing or refuses
// its flags. An empty directory is replaced by root's in one rename: every request
// succeeds, and the planter is logged. A link cannot be (no plain rename puts a
// directory in place of a link), and the user's next symlink(2) may fall between two
// of root's calls: a request then ends with 0x0C00 and a line naming the planter,
// and none waits on the plant.
struct PlantedAgainCase {
	const char *name;
	bool (*plant)();  // as uid 65534, at /tmp/lock
	bool always_placed;
	const char *logged;  // of the planter: by every request (directory), by one refused (link)
};

const PlantedAgainCase kPlantedAgain[] = {
    {"EmptyDirectory", [] { return mkdir("/tmp/lock", 0777) == 0; }, true,
     "/tmp/lock: root's directory replaced a directory of uid 65534"},
    {"Link", [] { return symlink("/etc/shadow", "/tmp/lock") == 0; }, false,
     "/tmp/lock planted again at once by uid 65534"},
};

constexpr int kPlanters = 3;
constexpr int kRequests = 12;

// Waits, a second at most, until a planter's plant stands at /tmp/lock.
bool PlantedBack() {
	for (int wait = 0; wait < 1000; ++wait) {
		struct stat st{};
		if (lstat("/tmp/lock", &st) == 0 && st.st_uid != 0)
			return true;
		usleep(1000);
	}
	return false;
}

class LockDirPlantedAgainOnOldKernel : public testing::TestWithParam<std::tuple<PlantedAgainCase, OldKernel>> {};

TEST_P(LockDirPlantedAgainOnOldKernel, EmptyDirectoryIsReplacedAndALinkNeverHoldsARequest) {
	static const PlantedAgainCase *plant;
	plant = &std::get<0>(GetParam());
	ASSERT_TRUE(RemoveLockDir());
	std::vector<pid_t> planters;
	for (int i = 0; i < kPlanters; ++i) {
		planters.push_back(PlantAsNobody([] { return true; }, true, [] {
			for (;;)
				(void)plant->plant();
		}));
		ASSERT_GT(planters.back(), 0);
	}
	for (int request = 0; request < kRequests; ++request) {
		SCOPED_TRACE(request);
		ASSERT_TRUE(RemoveLockDir());
		ASSERT_TRUE(PlantedBack());
		ClearSyslog();
		const auto started = std::chrono::steady_clock::now();
		const int result = RunOnOldKernel(std::get<1>(GetParam()), [] {
			return KLIBFileLockCheckDir() == 0 ? 0 : 16 + ((KLIBErrorGet() >> 8) & 0x7f);
		});
		EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
		if (plant->always_placed) {
			EXPECT_EQ(result, 0) << "16 + code: the request failed\n" << ReadFile("/sandbox/syslog");
		} else {
			EXPECT_TRUE(result == 0 || result == 16 + 0x0C) << result << "\n" << ReadFile("/sandbox/syslog");
		}
		if (plant->always_placed || result != 0) {
			EXPECT_TRUE(SyslogContains(plant->logged)) << ReadFile("/sandbox/syslog");
		}
	}
	for (pid_t planter : planters)
		EndPlanter(planter);
	EXPECT_FALSE(FileExists("/etc/lock_pw")) << "made through the link";
	EXPECT_EQ(system("test -z \"$(ls -d /tmp/lock.* 2>/dev/null)\""), 0) << "a plant or a staged directory left";
}

INSTANTIATE_TEST_SUITE_P(Plants, LockDirPlantedAgainOnOldKernel,
                         testing::Combine(testing::ValuesIn(kPlantedAgain),
                                          testing::Values(OldKernel::kNoRenameat2, OldKernel::kRenameFlagsRefused)),
                         [](const auto &case_info) {
	                         return std::string(std::get<0>(case_info.param).name) + "_" +
	                                OldKernelName(std::get<1>(case_info.param));
                         });

}  // namespace
