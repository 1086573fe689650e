// What an unprivileged local user (uid 65534) does to the lock files before root's
// calls: makes /tmp/lock first as its own directory (with the locks held in it), as
// a link to a directory of its own or to /etc, as a FIFO or as a file. For each
// plant, each of root's calls that take those locks (the user lookup and setter,
// the auto-block add, the download settings) succeeds within the lock timeout, and
// afterwards /tmp/lock is root's with root's own lock files, nothing made through a
// link. (A lock file of root's that an older release left readable is kept and
// closed, never replaced, for a root process may hold it: whoever holds it is
// waited for, lock_dir_test.cpp.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "account/account_fixture.hpp"
#include "kora/autoblock.h"
#include "kora/dlnest.h"
#include "kora/error.h"
#include "kora/lock.h"
#include "kora/netbkp.h"
#include "kora/user.h"
#include "lock/lock_probe.hpp"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/planter.hpp"
#include "support/recorder.hpp"

namespace {

using namespace kora::test;

// The lock files root's calls here take.
const char *const kTakenLocks[] = {"lock_korainfo", "lock_pw", "lock_gr", "lock_smb"};

// Holds an exclusive flock on every taken lock file of `dir` (opened for reading,
// as anyone may open a file of mode 0644); the descriptors stay open.
bool HoldLocksIn(const std::string &dir) {
	for (const char *name : kTakenLocks) {
		int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_CREAT, 0644);
		if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
			return false;
	}
	return true;
}

// A lock directory of the planter's own, with the locks held in it.
bool OwnLockDir(const std::string &dir, mode_t mode) {
	return mkdir(dir.c_str(), mode) == 0 && chmod(dir.c_str(), mode) == 0 && HoldLocksIn(dir);
}

struct Plant {
	const char *name;
	std::function<void()> as_root;  // staged by root first (may be empty)
	std::function<bool()> plant;    // done as uid 65534, which then stays
};

const Plant kPlants[] = {
    {"OwnDirectoryHeld", nullptr, [] { return OwnLockDir("/tmp/lock", 0755); }},
    {"OpenDirectoryHeld", nullptr, [] { return OwnLockDir("/tmp/lock", 0777); }},
    {"LinkToOwnDirectoryHeld", nullptr,
     [] { return OwnLockDir("/tmp/mine", 0755) && symlink("/tmp/mine", "/tmp/lock") == 0; }},
    {"LinkToEtc", nullptr, [] { return symlink("/etc", "/tmp/lock") == 0; }},
    {"Fifo", nullptr, [] { return mkfifo("/tmp/lock", 0666) == 0; }},
    {"File", nullptr,
     [] {
	     int fd = open("/tmp/lock", O_WRONLY | O_CREAT | O_EXCL, 0666);
	     return fd >= 0 && flock(fd, LOCK_EX) == 0;
     }},
};

struct RootCall {
	const char *name;
	std::function<void()> stage;  // what the call needs besides the account fixture
	std::function<int()> call;
};

// Alice's record with a new password, through the user setter.
int SetAlicesPassword() {
	KORAUSER *user = nullptr;
	if (KORAUserGet("alice", &user) != 0)
		return -2;
	UserRecord owned(user);
	char password[] = "new secret";
	user->szPasswd = password;
	return KORAUserSet("alice", user);
}

const RootCall kCalls[] = {
    {"UserGet", nullptr,
     [] {
	     KORAUSER *user = nullptr;
	     int result = KORAUserGet("alice", &user);
	     KORAUserFree(user);
	     return result;
     }},
    {"UserSet",
     [] {
	     WriteShareFixture(std::string(kGlobalSection) + "[music]\n\tpath = /volume1/music\n");
	     InstallRecorder(SZ_RSYNCD_SCRIPT);
     },
     SetAlicesPassword},
    {"AutoBlockIPAdd", nullptr, [] { return KORAAutoBlockIPAdd("10.0.0.9"); }},
    {"DlnestInfoSet", nullptr,
     [] {
	     KORADLNESTINFO info;
	     std::memset(&info, 0, sizeof info);
	     return KORADlnestInfoSet(&info);
     }},
};

void PrintTo(const Plant &plant, std::ostream *out) { *out << plant.name; }
void PrintTo(const RootCall &call, std::ostream *out) { *out << call.name; }

class SeizedLock : public testing::TestWithParam<std::tuple<Plant, RootCall>> {};

mode_t ModeOf(const std::string &path, uid_t *owner) {
	struct stat st {};
	if (lstat(path.c_str(), &st) != 0)
		return 0;
	*owner = st.st_uid;
	return st.st_mode;
}

TEST_P(SeizedLock, RootsCallSucceedsInItsUsualTime) {
	const auto &[plant, root_call] = GetParam();
	WriteSmallFixture();
	if (root_call.stage)
		root_call.stage();
	if (plant.as_root)
		plant.as_root();
	pid_t planter = PlantAsNobody(plant.plant, true);
	ASSERT_GT(planter, 0) << "the plant could not be made";
	const auto start = std::chrono::steady_clock::now();
	const int result = root_call.call();
	const auto took = std::chrono::steady_clock::now() - start;
	const int code = KLIBErrorGet();
	EndPlanter(planter);
	EXPECT_EQ(result, 0) << std::hex << code;
	EXPECT_LT(took, std::chrono::seconds(KLIB_LOCK_TIMEOUT));  // a held lock fails only then
	uid_t owner = 1;
	EXPECT_EQ(ModeOf("/tmp/lock", &owner), S_IFDIR | 0755);
	EXPECT_EQ(owner, 0u);
	for (const char *name : kTakenLocks) {
		owner = 1;
		EXPECT_EQ(ModeOf(std::string("/tmp/lock/") + name, &owner), S_IFREG | 0600) << name;
		EXPECT_EQ(owner, 0u) << name;
		EXPECT_FALSE(FileExists(std::string("/etc/") + name)) << "made through the link: " << name;
	}
	EXPECT_TRUE(TableEmpty());
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Plant, RootCall>> &info) {
	return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Plants, SeizedLock, testing::Combine(testing::ValuesIn(kPlants), testing::ValuesIn(kCalls)),
                         CaseName);

// A caller that is not root takes no lock: it fails at once with 0x0300, and it
// neither makes nor moves anything.
TEST(SeizedLock, CallerThatIsNotRootGets0300AtOnce) {
	int status = RunInChild([] {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			return 77;
		KLIBErrorSetCode(0);
		if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT) != -1 || KLIBErrorGet() != 0x0300)
			return 1;
		KLIBErrorSetCode(0);
		if (KLIBFileLockCheckDir() != -1 || KLIBErrorGet() != 0x0300)
			return 2;
		if (ErrKLIBFileLock(KLIB_LOCK_SHARED, 0) != 0)  // no lock asked for: nothing to refuse
			return 3;
		return access("/tmp/lock", F_OK) != 0 ? 0 : 4;
	});
	if (status == 77)
		GTEST_SKIP() << "cannot drop privileges in this sandbox";
	EXPECT_EQ(status, 0);
}

}  // namespace
