// Tests of a settings file's own lock and mode: the lock file is root's 0600 whatever
// the umask, a user who is not root can neither open nor hold it, a link, FIFO or
// another user's file at its name never steers or blocks root, a file of root's
// there is the lock and is never replaced (whoever holds it keeps it; its mode is
// put right), writers exclude each other; and a file's mode is set by us, never by
// the caller's umask (a FIFO at a settings file's name is refused, never waited on).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "core/settings_file.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

constexpr char kFile[] = "/etc/kora-test.conf";
constexpr char kLock[] = "/etc/kora-test.conf.lock";
constexpr char kOther[] = "/etc/kora-test-other";

struct stat StatOf(const char *path) {
	struct stat st{};
	EXPECT_EQ(lstat(path, &st), 0) << path;
	return st;
}

// Runs `body` as uid 65534 in a child; its exit status.
int AsLocalUser(const std::function<int()> &body) {
	return RunInChild([&] {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			return 99;
		return body();
	});
}

TEST(SettingsLock, LockFileIsRootsOwnWhateverTheUmask) {
	const mode_t old = umask(0);
	kora::SettingsLock lock;
	ASSERT_TRUE(lock.take(kFile).ok());
	umask(old);
	const struct stat st = StatOf(kLock);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(st.st_uid, 0u);
	// A user who is not root can neither open it nor take the lock.
	EXPECT_EQ(AsLocalUser([] { return open(kLock, O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0);
	EXPECT_EQ(AsLocalUser([] {
		kora::SettingsLock theirs;
		return theirs.take(kFile, LOCK_EX, 50).code() == KLIB_ERR_PERMISSION ? 0 : 1;
	}),
	          0);
}

TEST(SettingsLock, WritersExcludeEachOtherAndReleaseOnDestruction) {
	{
		kora::SettingsLock lock;
		ASSERT_TRUE(lock.take(kFile).ok());
		EXPECT_EQ(RunInChild([] {
			kora::SettingsLock other;
			return other.take(kFile, LOCK_EX, 100).code() == KLIB_ERR_LOCK_TIMEOUT ? 0 : 1;
		}),
		          0);
	}
	EXPECT_EQ(RunInChild([] {
		kora::SettingsLock other;
		return other.take(kFile, LOCK_EX, 100).ok() ? 0 : 1;
	}),
	          0);
}

// What root's takers never take may stand at the lock's name before root's first
// writer comes: each is replaced by root's own lock file at once, and nothing it
// pointed to is touched.
struct PlantCase {
	const char *name;
	void (*plant)();
};

void PlantForeignFile() {
	WriteFile(kLock, "", 0600);
	ASSERT_EQ(chown(kLock, 65534, 65534), 0);
}
void PlantLink() {
	WriteFile(kOther, "keep\n", 0644);
	ASSERT_EQ(symlink(kOther, kLock), 0);
}
void PlantFifo() { ASSERT_EQ(mkfifo(kLock, 0666), 0); }

const PlantCase kPlants[] = {{"ForeignFile", PlantForeignFile},
                             {"Link", PlantLink},
                             {"Fifo", PlantFifo}};

class SettingsLockPlanted : public testing::TestWithParam<PlantCase> {};

TEST_P(SettingsLockPlanted, IsReplacedByRootsOwnAndNeverBlocks) {
	GetParam().plant();
	const std::string other_before = ReadFile(kOther);
	// A user holds whatever he can open of it, and keeps holding it.
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	const pid_t holder = fork();
	if (holder == 0) {
		if (setgid(65534) == 0 && setuid(65534) == 0) {
			const int fd = open(kLock, O_RDONLY | O_NONBLOCK);
			if (fd >= 0)
				(void)flock(fd, LOCK_EX | LOCK_NB);
		}
		(void)!write(ready[1], "x", 1);
		pause();
		_exit(0);
	}
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	const auto start = std::chrono::steady_clock::now();
	kora::SettingsLock lock;
	EXPECT_TRUE(lock.take(kFile, LOCK_EX, 2000).ok());
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	kill(holder, SIGKILL);
	waitpid(holder, nullptr, 0);
	const struct stat st = StatOf(kLock);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(st.st_nlink, 1u);
	EXPECT_EQ(ReadFile(kOther), other_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLockPlanted, testing::ValuesIn(kPlants),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// The mode a settings file gets is ours: under umask 0 a new file is created with
// it, and an existing file of a wider mode or another owner is brought to it.
TEST(SettleFileMode, CreatesAndBringsFilesToTheirModeWhateverTheUmask) {
	const mode_t old = umask(0);
	ASSERT_TRUE(kora::settle_file_mode(kFile, kora::FileAttributes::owned(0, 0, 0600), true).ok());
	EXPECT_EQ(StatOf(kFile).st_mode & 07777, 0600u);
	EXPECT_EQ(ReadFile(kFile), "");

	WriteFile(kFile, "kept\n", 0666);
	ASSERT_EQ(chown(kFile, 65534, 65534), 0);
	ASSERT_TRUE(kora::settle_file_mode(kFile, kora::FileAttributes::owned(0, 0, 0644), true).ok());
	umask(old);
	const struct stat st = StatOf(kFile);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	EXPECT_EQ(st.st_uid, 0u);
	EXPECT_EQ(ReadFile(kFile), "kept\n");

	ASSERT_EQ(unlink(kFile), 0);
	ASSERT_TRUE(kora::settle_file_mode(kFile, kora::FileAttributes::owned(0, 0, 0644), false).ok());
	EXPECT_FALSE(FileExists(kFile));  // nothing to settle, nothing made
}

// A settings file is the file its name leads to, as its writers open it; a FIFO is
// refused without waiting on it.
TEST(SettleFileMode, SettlesWhatALinkLeadsToAndRefusesAFifo) {
	WriteFile(kOther, "keep\n", 0666);
	ASSERT_EQ(symlink(kOther, kFile), 0);
	EXPECT_TRUE(kora::settle_file_mode(kFile, kora::FileAttributes::owned(0, 0, 0600), true).ok());
	EXPECT_EQ(StatOf(kOther).st_mode & 07777, 0600u);
	EXPECT_EQ(ReadFile(kOther), "keep\n");
	ASSERT_EQ(unlink(kFile), 0);
	ASSERT_EQ(mkfifo(kFile, 0666), 0);
	EXPECT_EQ(kora::settle_file_mode(kFile, kora::FileAttributes::owned(0, 0, 0600), true).code(),
	          KLIB_ERR_OPEN);
}

// A file of root's at the lock's name is the lock: another root process may hold
// it, so it is never replaced, whatever else it is. Bits for group and others (an
// older build's file) are put right through a descriptor, a second name decides
// nothing, and whoever holds it (a root process, or a user who opened it while it
// was readable) is waited for; the next writer takes the same file.
TEST(SettingsLock, RootsFileAtTheNameIsKeptAndItsHolderWaitedFor) {
	struct Case {
		const char *what;
		mode_t mode;
		bool second_name;  // kLock is a second name of kOther
		bool by_user;      // held by uid 65534, which opened it while readable
	};
	const Case cases[] = {
	    {"an older build's mode, held by root", 0644, false, false},
	    {"an older build's mode, held by a user", 0644, false, true},
	    {"a second name, held by root", 0600, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		(void)unlink(kLock);
		(void)unlink(kOther);
		WriteFile(c.second_name ? kOther : kLock, "", c.mode);
		if (c.second_name) {
			ASSERT_EQ(link(kOther, kLock), 0);
		}
		const ino_t before = StatOf(kLock).st_ino;
		int ready[2], release[2];
		ASSERT_EQ(pipe(ready), 0);
		ASSERT_EQ(pipe(release), 0);
		const pid_t holder = fork();
		if (holder == 0) {
			char taken = 'n';
			if (!c.by_user || (setgid(65534) == 0 && setuid(65534) == 0)) {
				const int fd = open(kLock, O_RDONLY | O_NONBLOCK);
				if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
					taken = 'y';
			}
			(void)!write(ready[1], &taken, 1);
			char byte;
			(void)!read(release[0], &byte, 1);
			_exit(0);
		}
		char taken = 'n';
		ASSERT_EQ(read(ready[0], &taken, 1), 1);
		ASSERT_EQ(taken, 'y');
		{
			kora::SettingsLock lock;
			EXPECT_EQ(lock.take(kFile, LOCK_EX, 300).code(), KLIB_ERR_LOCK_TIMEOUT);
		}
		EXPECT_EQ(StatOf(kLock).st_ino, before);
		EXPECT_EQ(StatOf(kLock).st_mode & 07777, 0600u);
		(void)!write(release[1], "x", 1);
		waitpid(holder, nullptr, 0);
		for (int fd : {ready[0], ready[1], release[0], release[1]})
			close(fd);
		kora::SettingsLock lock;
		EXPECT_TRUE(lock.take(kFile, LOCK_EX, 300).ok());
		EXPECT_EQ(StatOf(kLock).st_ino, before);
	}
}

}  // namespace
