// What an unprivileged local user (uid 65534) may plant in /tmp before root's
// account and share calls: a file or a link at a cache's path, the lock directory
// made first with a lock of a cache held in it. None of them may stop or steer root.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "kora/share.h"
#include "support/appliance.hpp"
#include "support/planter.hpp"

namespace {

using namespace kora::test;

struct PlantedCase {
	const char *name;
	const char *path;
	bool link;  // a symbolic link to a file of root's, else a regular file of junk
};

const PlantedCase kPlanted[] = {
    {"FileAtTheUserCache", "/tmp/.db.user.name.0966", false},
    {"LinkAtTheUserCache", "/tmp/.db.user.shadow.0966", true},
    {"FileAtTheShareCache", "/tmp/.db.korashare.0966", false},
    {"LinkAtTheShareCache", "/tmp/.db.korashare.0966", true},
};

void PrintTo(const PlantedCase &c, std::ostream *out) { *out << c.name; }

class PlantedCacheFile : public testing::TestWithParam<PlantedCase> {};

// The planted thing is replaced by root's own cache, and nothing it points to changes.
TEST_P(PlantedCacheFile, IsRebuiltOver) {
	const PlantedCase &c = GetParam();
	WriteSmallFixture();
	WriteFile("/etc/kora-secret", "root's\n", 0600);
	std::string path = c.path;
	bool link = c.link;
	ASSERT_GT(PlantAsNobody(
	              [path, link] {
		              if (link)
			              return symlink("/etc/kora-secret", path.c_str()) == 0;
		              int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
		              return fd >= 0 && write(fd, "junk junk junk\n", 15) == 15 && close(fd) == 0;
	              },
	              false),
	          0);
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users) << std::hex << KLIBErrorGet();
	EXPECT_TRUE(GetUser(users.get(), "ALICE"));
	KORASHAREDB *shares = KORAShareDBOpenDefault();
	EXPECT_NE(shares, nullptr) << std::hex << KLIBErrorGet();
	KORAShareDBClose(shares);
	struct stat st;
	ASSERT_EQ(lstat(c.path, &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(ReadFile("/etc/kora-secret"), "root's\n");
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedCacheFile, testing::ValuesIn(kPlanted), CaseName());

// /tmp/lock made first by another user, mode 0777, with the user cache's lock held
// in it: root moves it aside, makes its own and never waits on the other's lock.
TEST(PlantedLockDir, IsMovedAsideAndMadeAnew) {
	WriteSmallFixture();
	(void)rmdir("/tmp/lock");
	pid_t holder = PlantAsNobody(
	    [] {
		    if (mkdir("/tmp/lock", 0777) != 0 || chmod("/tmp/lock", 0777) != 0)
			    return false;
		    int fd = open("/tmp/lock/cache.db.user", O_RDWR | O_CREAT, 0666);
		    return fd >= 0 && flock(fd, LOCK_EX) == 0;  // held while the child lives
	    },
	    true);
	ASSERT_GT(holder, 0);
	auto start = std::chrono::steady_clock::now();
	UserDb users(KORAUserDBOpenDefault());
	auto took = std::chrono::steady_clock::now() - start;
	EndPlanter(holder);
	ASSERT_TRUE(users) << std::hex << KLIBErrorGet();
	EXPECT_LT(took, std::chrono::seconds(10));
	struct stat st;
	ASSERT_EQ(lstat("/tmp/lock", &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(st.st_mode & 0777, 0755u);
	EXPECT_TRUE(SyslogContains("/tmp/lock was a directory of uid 65534, mode 0777: moved to /tmp/lock."));
}

}  // namespace

namespace {

// Another user recreating the names a build could use, in a loop: every rebuild
// still succeeds, into names nobody could have planted.
TEST(PlantedBuildNames, NeverFailARebuild) {
	WriteSmallFixture();
	ASSERT_TRUE(UserDb(KORAUserDBOpenDefault()));
	pid_t looper = PlantAsNobody(
	    [] {
		    if (setpgid(0, 0) != 0)
			    return false;
		    if (fork() != 0)
			    return true;  // the loop runs in a grandchild, killed with the group below
		    for (;;) {
			    for (const char *path : {"/tmp/.db.user.tmp.name.0966", "/tmp/.db.user.build.AAAAAA"})
				    close(open(path, O_WRONLY | O_CREAT, 0666));
			    usleep(100);
		    }
	    },
	    true);
	ASSERT_GT(looper, 0);
	int failed = 0;
	for (int i = 0; i < 20; ++i) {
		WriteFile("/etc/passwd", ReadFile("/etc/passwd"));  // a new identity: the next open rebuilds
		UserDb users(KORAUserDBOpenDefault());
		failed += users && GetUser(users.get(), "ALICE") ? 0 : 1;
	}
	kill(-looper, SIGKILL);
	EndPlanter(looper);
	EXPECT_EQ(failed, 0);
}

}  // namespace

namespace {

// A damaged cache file: rebuilt, and the database library's own complaints reach no
// caller's standard error.
TEST(DamagedCacheFile, IsRebuiltWithoutWritingToStandardError) {
	WriteSmallFixture();
	for (const char *junk : {"short", "junk junk junk junk junk junk junk junk junk junk junk junk\n"}) {
		std::string page(junk);
		while (page.size() < 9000)
			page += junk;
		WriteFile("/tmp/.db.user.name.0966", std::string(junk).size() < 8 ? std::string(junk) : page, 0644);
		int status = RunInChild([] {
			int err = open("/tmp/stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
			if (err < 0 || dup2(err, 2) != 2)
				return 2;
			UserDb users(KORAUserDBOpenDefault());
			return users && GetUser(users.get(), "ALICE") ? 0 : 1;
		});
		EXPECT_EQ(status, 0) << junk;
		EXPECT_EQ(ReadFile("/tmp/stderr.txt"), "") << junk;
	}
}

}  // namespace
