// What a plain run finds at b@ckup's name before it saves the old flash, on both
// flash types. The package folder's owner (uid 65534, not root) moves a tree of his
// own in there, or root's things stand there that no run of the updater made: a
// folder of root's of another mode, a file system mounted inside, a bind mount of
// the package's own volume, a file of root's under a name no run gives, a file of
// the owner's. Each stops the run with 15 before
// anything is written, nothing of that tree is removed, and the log names the path
// within b@ckup and what stands in the way. A b@ckup a run left behind is cleared
// and the update goes on, also on a kernel that gives the mount id only in fdinfo. A
// group update, which saves nothing, leaves each of those trees as it found them.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/flash.hpp"
#include "support/old_kernel.hpp"
#include "support/planter.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/interrupted_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume1/upd@te";
const std::string kBackup = std::string(kPackage) + "/b@ckup";
const std::string kMine = std::string(kPackage) + "/mine";  // the owner's folder, before he moves it

// The mounts a case made, undone when it ends (innermost first).
class Mounts {
 public:
	Mounts() = default;
	Mounts(const Mounts &) = delete;
	Mounts &operator=(const Mounts &) = delete;
	~Mounts() {
		for (auto it = points_.rbegin(); it != points_.rend(); ++it)
			(void)umount2(it->c_str(), MNT_DETACH);
	}
	void tmpfs(const std::string &dir) {
		MountTmpfs(dir);
		points_.push_back(dir);
	}
	void bind(const std::string &from, const std::string &to) {
		ASSERT_EQ(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr), 0) << to;
		points_.push_back(to);
	}
	// A mount point made from inside a moved folder lies at its new name now.
	void moved(const std::string &from, const std::string &to) {
		for (std::string &point : points_)
			if (point.rfind(from, 0) == 0)
				point = to + point.substr(from.size());
	}

 private:
	std::vector<std::string> points_;
};

// A folder of `uid`'s with `mode`, made whole (mkdir leaves the umask's bits out).
void MakeFolder(const std::string &path, uid_t uid, mode_t mode) {
	ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
	ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The owner of the package folder moves his folder `mine` in as b@ckup.
void OwnerMovesMineIn(Mounts &mounts) {
	ASSERT_GT(PlantAsNobody([] { return rename(kMine.c_str(), kBackup.c_str()) == 0; }, false), 0);
	mounts.moved(kMine, kBackup);
}

// Every path under `dir` (mounts crossed, links not followed) with its owner, mode
// and, for a file, its bytes: what a run must leave as it found it.
std::vector<std::string> Tree(const std::string &dir) {
	std::vector<std::string> lines;
	std::error_code error;  // a tree gone is an empty one
	for (const auto &entry : std::filesystem::recursive_directory_iterator(dir, error)) {
		struct stat st {};
		std::string path = entry.path().string();
		if (lstat(path.c_str(), &st) != 0)
			continue;
		lines.push_back(path + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777) +
		                (S_ISREG(st.st_mode) ? " " + ReadFile(path) : ""));
	}
	std::sort(lines.begin(), lines.end());
	return lines;
}

void Stage(UpdateFlash type) {
	std::filesystem::remove_all(kPackage);
	unlink("/var/log/koraupdate.log");
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(InterruptedFlash(type));
	StagePackage(kPackage, InterruptedImages(type));
	ASSERT_EQ(chown(kPackage, 65534, 65534), 0);
}

class PlantedBackup : public testing::TestWithParam<UpdateFlash> {};

INSTANTIATE_TEST_SUITE_P(Flash, PlantedBackup, testing::Values(UpdateFlash::kRedBoot, UpdateFlash::kSecond),
                         [](const testing::TestParamInfo<UpdateFlash> &flash) { return UpdateFlashName(flash.param); });

struct Obstacle {
	const char *name;
	std::function<void(Mounts &)> plant;
	const char *kept;    // a file of the tree that must stay
	const char *logged;  // the path within b@ckup and what stands in the way
};

const Obstacle kObstacles[] = {
	{"the owner's folder holding a folder and a file of root's",
	 [](Mounts &mounts) {
		 MakeFolder(kMine, 65534, 0755);
		 MakeFolder(kMine + "/roots", 0, 0700);
		 WriteFile(kMine + "/roots/secret", "root's own\n", 0600);
		 OwnerMovesMineIn(mounts);
	 },
	 "/volume1/upd@te/b@ckup/roots/secret", "[/volume1/upd@te/b@ckup] belongs to uid 65534, not to root"},
	{"the owner's folder with a file system mounted inside",
	 [](Mounts &mounts) {
		 MakeFolder(kMine, 65534, 0755);
		 MakeFolder(kMine + "/disk", 0, 0755);
		 mounts.tmpfs(kMine + "/disk");
		 WriteFile(kMine + "/disk/data", "on another file system\n", 0600);
		 OwnerMovesMineIn(mounts);
	 },
	 "/volume1/upd@te/b@ckup/disk/data", "[/volume1/upd@te/b@ckup] belongs to uid 65534, not to root"},
	{"root's folder of another mode",
	 [](Mounts &) {
		 MakeFolder(kBackup, 0, 0755);
		 WriteFile(kBackup + "/mtd_RedBoot", "root's\n", 0600);
	 },
	 "/volume1/upd@te/b@ckup/mtd_RedBoot", "[/volume1/upd@te/b@ckup] has mode 0755, not 0700"},
	{"root's folder holding a file system mounted on a folder",
	 [](Mounts &mounts) {
		 MakeFolder(kBackup, 0, 0700);
		 WriteFile(kBackup + "/mtd_RedBoot", "root's\n", 0600);
		 MakeFolder(kBackup + "/disk", 0, 0700);
		 mounts.tmpfs(kBackup + "/disk");
		 WriteFile(kBackup + "/disk/data", "on another file system\n", 0600);
	 },
	 "/volume1/upd@te/b@ckup/disk/data",
	 "[/volume1/upd@te/b@ckup/disk] lies on another mount than the package folder"},
	{"root's folder holding a file bound from the same volume",
	 [](Mounts &mounts) {
		 MakeFolder(kBackup, 0, 0700);
		 WriteFile(kBackup + "/mtd_RedBoot", "root's\n", 0600);
		 WriteFile(kBackup + "/mtd_zImage", "a stand-in\n", 0600);
		 WriteFile("/volume1/kept", "root's file elsewhere\n", 0600);
		 mounts.bind("/volume1/kept", kBackup + "/mtd_zImage");
	 },
	 "/volume1/upd@te/b@ckup/mtd_RedBoot",
	 "[/volume1/upd@te/b@ckup/mtd_zImage] lies on another mount than the package folder"},
	{"root's folder bound from the same volume",
	 [](Mounts &mounts) {
		 MakeFolder("/volume1/roots", 0, 0700);
		 WriteFile("/volume1/roots/mtd_RedBoot", "root's, elsewhere\n", 0600);
		 MakeFolder(kBackup, 0, 0700);
		 mounts.bind("/volume1/roots", kBackup);
		 struct stat folder {}, package {};
		 ASSERT_EQ(stat(kBackup.c_str(), &folder), 0);
		 ASSERT_EQ(stat(kPackage, &package), 0);
		 ASSERT_EQ(folder.st_dev, package.st_dev) << "the bound folder's device number tells it";
	 },
	 "/volume1/upd@te/b@ckup/mtd_RedBoot", "[/volume1/upd@te/b@ckup] lies on another mount than the package folder"},
	{"root's folder holding a file of root's that no run writes",
	 [](Mounts &) {
		 MakeFolder(kBackup, 0, 0700);
		 WriteFile(kBackup + "/mtd_RedBoot", "root's\n", 0600);
		 WriteFile(kBackup + "/notes", "root's own, kept here by hand\n", 0600);
	 },
	 "/volume1/upd@te/b@ckup/notes", "[/volume1/upd@te/b@ckup/notes] is not a file the updater writes"},
	{"root's folder holding a file of the owner's",
	 [](Mounts &) {
		 MakeFolder(kBackup, 0, 0700);
		 WriteFile(kBackup + "/mtd_RedBoot", "root's\n", 0600);
		 WriteFile(kBackup + "/notes", "the owner's\n", 0600);
		 ASSERT_EQ(chown((kBackup + "/notes").c_str(), 65534, 65534), 0);
	 },
	 "/volume1/upd@te/b@ckup/notes", "[/volume1/upd@te/b@ckup/notes] belongs to uid 65534, not to root"},
};

// The package staged for `type` with `c` planted at b@ckup's name: the tree planted.
std::vector<std::string> StageWith(UpdateFlash type, const Obstacle &c, Mounts &mounts) {
	Stage(type);
	c.plant(mounts);
	return testing::Test::HasFatalFailure() ? std::vector<std::string>{} : Tree(kBackup);
}

TEST_P(PlantedBackup, NothingRemovedWhereSomethingStandsInTheWay) {
	const UpdateFlash type = GetParam();
	for (const Obstacle &c : kObstacles) {
		SCOPED_TRACE(c.name);
		Mounts mounts;
		const std::vector<std::string> tree = StageWith(type, c, mounts);
		if (HasFatalFailure())
			return;
		ASSERT_TRUE(FileExists(c.kept));
		const std::string before = FlashState(type);
		size_t log_before = DeviceLog().size();
		ClearSyslog();

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 15) << r.err;
		EXPECT_TRUE(FileExists(c.kept));
		EXPECT_EQ(Tree(kBackup), tree) << "something of the tree at b@ckup's name changed";
		EXPECT_TRUE(FlashState(type) == before) << "the flash changed";
		EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
		EXPECT_TRUE(SyslogContains(std::string(c.logged) + "; nothing of b@ckup is removed"));
		EXPECT_NE(ReadFile("/var/log/koraupdate.log").find(c.logged), std::string::npos)
		    << ReadFile("/var/log/koraupdate.log");
	}
}

// A group update saves nothing and, once it has written, removes at b@ckup's name
// only a copy a run made (no run of its own holds one): each of the same trees stays
// whole, and the log says why; the run ends as its writing did. On RedBoot flash:
// the second type's update here writes partitions back from a saved copy, which a
// group update never has.
TEST(PlantedBackupRedBoot, GroupUpdateLeavesWhatNoRunMade) {
	const UpdateFlash type = UpdateFlash::kRedBoot;
	for (const Obstacle &c : kObstacles) {
		SCOPED_TRACE(c.name);
		Mounts mounts;
		const std::vector<std::string> tree = StageWith(type, c, mounts);
		if (HasFatalFailure())
			return;
		ClearSyslog();

		RunOptions opt;
		opt.argv0 = std::string(kPackage) + "/updater";
		RunResult r = RunUpdater({"-g"}, opt);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_TRUE(FileExists(c.kept));
		EXPECT_EQ(Tree(kBackup), tree) << "something of the tree at b@ckup's name changed";
		EXPECT_TRUE(SyslogContains(std::string(c.logged) + "; nothing of b@ckup is removed"));
	}
}

class LeftByARun : public testing::TestWithParam<std::tuple<UpdateFlash, bool>> {};

INSTANTIATE_TEST_SUITE_P(Flash, LeftByARun,
                         testing::Combine(testing::Values(UpdateFlash::kRedBoot, UpdateFlash::kSecond), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<UpdateFlash, bool>> &param) {
	                         return UpdateFlashName(std::get<0>(param.param)) +
	                                (std::get<1>(param.param) ? "_WithoutStatx" : "");
                         });

// A run killed while it saved the old flash (before its mark) leaves b@ckup, root's
// 0700 with some of its copies, in the package folder of the owner's: the next run
// clears it and updates. Without statx (a kernel before 4.11) the mount ids come
// from fdinfo and agree all the same.
TEST_P(LeftByARun, BackupIsClearedAndTheUpdateGoesOn) {
	auto [type, old_kernel] = GetParam();
	const std::string reference = CleanRun(type, "/volume1/clean");
	Stage(type);
	InjectFault("read mtd3 1 kill updater");  // the fourth partition's copy begun
	RunResult r = RunPackage(kPackage);
	ASSERT_EQ(r.status, 128 + 9) << r.err;
	ASSERT_FALSE(DirNames(kBackup).empty()) << "no copy saved before the kill";
	ASSERT_FALSE(FileExists(kBackup + "/in-use"));
	ASSERT_FALSE(FileExists("/etc/updater.unfinished"));
	RebootFlash(type, InterruptedFlash(type));

	int status = old_kernel ? RunOnOldKernel(OldKernel::kNoStatx, [] { return RunPackage(kPackage).status; })
	                        : RunPackage(kPackage).status;
	EXPECT_EQ(status, 0);
	EXPECT_TRUE(FlashState(type) == reference) << "not the new flash";
	EXPECT_FALSE(FileExists(kBackup));
	EXPECT_FALSE(SyslogContains("nothing of b@ckup is removed"));
}

}  // namespace
