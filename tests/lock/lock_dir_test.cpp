// Tests of the lock directory check: /tmp/lock/ and its 18 files are created
// root's when missing, and nothing planted at a lock path is followed, opened or
// waited on: it is moved aside or replaced.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/lock.h"
#include "lock/lock_probe.hpp"
#include "support/appliance.hpp"
#include "support/planter.hpp"

using namespace kora::test;

namespace {

const std::vector<std::string> kLockFiles = {
    "/tmp/lock/lock_korainfo", "/tmp/lock/lock_pw",       "/tmp/lock/lock_gr",
    "/tmp/lock/lock_rc",       "/tmp/lock/lock_host",     "/tmp/lock/lock_smb",
    "/tmp/lock/lock_exports",  "/tmp/lock/lock_nw",       "/tmp/lock/lock_apple",
    "/tmp/lock/lock_snmp",     "/tmp/lock/lock_win",      "/tmp/lock/lock_tapebkp",
    "/tmp/lock/lock_connect",  "/tmp/lock/lock_usbidmap", "/tmp/lock/lock_duseruid",
    "/tmp/lock/lock_dusergid", "/tmp/lock/lock_fstab",    "/tmp/lock/lock_hotswap",
};

mode_t ModeOf(const std::string &path) {
	struct stat st;
	return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(LockDir, FirstLockRequestCreatesDirectoryAndAllFilesWhateverTheUmask) {
	for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
		SCOPED_TRACE(mask);
		ASSERT_EQ(system("rm -rf /tmp/lock"), 0);
		umask(mask);  // the modes must not depend on it
		ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, 0), 0);
		EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
		for (const std::string &path : kLockFiles) {
			EXPECT_EQ(ModeOf(path), S_IFREG | 0600) << path;  // root's alone
			EXPECT_EQ(FileSize(path), 0) << path;
		}
		EXPECT_EQ(KLIBFileUnlock(LOCK_PW), 0);
	}
}

TEST(LockDir, RootsOwnDirectoryAndFilesAreLeftAsTheyAre) {
	ASSERT_EQ(mkdir("/tmp/lock", 0700), 0);
	WriteFile("/tmp/lock/lock_pw", "kept", 0600);
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);
	EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0700);
	EXPECT_EQ(ModeOf("/tmp/lock/lock_pw"), S_IFREG | 0600);
	EXPECT_EQ(ReadFile("/tmp/lock/lock_pw"), "kept");
}

// Whatever stands at /tmp/lock that is not root's directory closed to others' writes
// is put aside (never followed) and root's own directory put in its place; the plant
// is removed unless it is a directory holding files of its owner's. Root's own
// directory that others may write in is closed instead: root's directories are
// never moved.
TEST(LockDir, AnythingElseAtTheDirectoryPathIsPutAside) {
	struct Case {
		const char *what;
		void (*plant)();
		const char *logged;
		int left_aside;  // entries "/tmp/lock.*" left
	};
	const Case cases[] = {
	    {"a regular file", [] { WriteFile("/tmp/lock", "x"); }, "/tmp/lock was a file of uid 0", 0},
	    {"a FIFO", [] { mkfifo("/tmp/lock", 0666); }, "/tmp/lock was a FIFO of uid 0", 0},
	    {"a link to a directory", [] {
		     mkdir("/tmp/elsewhere", 0755);
		     symlink("/tmp/elsewhere", "/tmp/lock");
	     },
	     "/tmp/lock was a symbolic link of uid 0", 0},
	    {"root's directory that others may write in", [] { mkdir("/tmp/lock", 0777), chmod("/tmp/lock", 0777); },
	     "/tmp/lock was root's directory of mode 0777: closed to others' writes", 0},
	    {"another user's empty directory", [] { mkdir("/tmp/lock", 0755), chown("/tmp/lock", 65534, 65534); },
	     "/tmp/lock was a directory of uid 65534, mode 0755: moved to /tmp/lock.", 0},
	    {"another user's directory with a file", [] {
		     mkdir("/tmp/lock", 0755), chown("/tmp/lock", 65534, 65534);
		     WriteFile("/tmp/lock/lock_pw", "", 0644);
	     },
	     ", where it stays", 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(system("rm -rf /tmp/lock /tmp/lock.* /tmp/elsewhere"), 0);
		c.plant();
		ASSERT_EQ(KLIBFileLockCheckDir(), 0) << std::hex << KLIBErrorGet();
		EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
		EXPECT_EQ(ModeOf("/tmp/lock/lock_pw"), S_IFREG | 0600);
		EXPECT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_KORAINFO_EX, 0), 0);
		EXPECT_EQ(KLIBFileUnlock(LOCK_KORAINFO), 0);
		EXPECT_EQ(system(("test $(ls -d /tmp/lock.* 2>/dev/null | wc -l) = " + std::to_string(c.left_aside)).c_str()),
		          0);
		EXPECT_TRUE(SyslogContains(c.logged));
	}
	// Nothing was created through the link.
	EXPECT_FALSE(FileExists("/tmp/elsewhere/lock_korainfo"));
}

// Anything at a lock path that root's takers never take (another user's file, a
// link, a directory, a FIFO) is replaced by root's own empty file: never followed,
// never waited on.
TEST(LockDir, LockPathThatIsNotRootsAloneIsReplaced) {
	WriteFile("/etc/victim", "precious\n");
	struct Case {
		const char *what;
		void (*plant)();
	};
	const Case cases[] = {
	    {"a file of another user", [] {
		     WriteFile("/tmp/lock/lock_gr", "", 0600);
		     chown("/tmp/lock/lock_gr", 65534, 65534);
	     }},
	    {"a link to a file", [] { symlink("/etc/victim", "/tmp/lock/lock_gr"); }},
	    {"a link to nothing", [] { symlink("/etc/created-by-link", "/tmp/lock/lock_gr"); }},
	    {"a directory", [] { mkdir("/tmp/lock/lock_gr", 0755); }},
	    // A FIFO must not block the check (no reader ever comes).
	    {"a FIFO", [] { mkfifo("/tmp/lock/lock_gr", 0666); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(KLIBFileLockCheckDir(), 0);
		ASSERT_EQ(system("rm -rf /tmp/lock/lock_gr"), 0);
		c.plant();
		ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SH, 0), 0) << std::hex << KLIBErrorGet();
		struct stat st {};
		ASSERT_EQ(lstat("/tmp/lock/lock_gr", &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_EQ(st.st_mode & 07777, 0600u);
		EXPECT_EQ(st.st_size, 0);
		EXPECT_EQ(KLIBFileUnlock(LOCK_PW | LOCK_GR), 0);
	}
	EXPECT_EQ(ReadFile("/etc/victim"), "precious\n");
	EXPECT_FALSE(FileExists("/etc/created-by-link"));
}

ino_t InodeOf(const std::string &path) {
	struct stat st {};
	return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether another process's exclusive request of LOCK_PW is refused after its
// timeout (1 s) with 0x0400.
bool SecondHolderRefused() {
	return RunInChild([] {
		       return ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, 1) == -1 && KLIBErrorGet() == 0x0400 ? 0 : 1;
	       }) == 0;
}

// A held lock file of root's is never replaced, whatever a second look at it finds:
// a second name (a hard link made elsewhere while it is held, as any user can where
// fs.protected_hardlinks is 0; made by root here) changes nothing about who can take
// it, and bits for group and others (an older release's 0644 file) are put right
// through a descriptor. Whoever holds it (a root process, or a user who opened it
// while it was readable) keeps it: a second holder is never let in beside it.
TEST(LockDir, HeldLockFileIsNeverReplaced) {
	struct Case {
		const char *what;
		mode_t mode;     // of the lock file before it is taken
		bool by_user;    // held by uid 65534, which opened it while readable
		bool link_held;  // a second name made while it is held
	};
	const Case cases[] = {
	    {"a second name", 0600, false, true},
	    {"an older release's mode", 0644, false, false},
	    {"an older release's mode, held by a user", 0644, true, false},
	    {"an older release's mode and a second name", 0644, false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(KLIBFileLockCheckDir(), 0);
		ASSERT_EQ(chmod("/tmp/lock/lock_pw", c.mode), 0);
		const ino_t before = InodeOf("/tmp/lock/lock_pw");
		pid_t user = 0;
		std::unique_ptr<ForeignLock> root;
		if (c.by_user)
			user = HoldFlockAsNobody("/tmp/lock/lock_pw", LOCK_EX, false);
		else
			root = std::make_unique<ForeignLock>("/tmp/lock/lock_pw", LOCK_EX);
		ASSERT_GE(user, 0);
		if (c.link_held) {
			ASSERT_EQ(link("/tmp/lock/lock_pw", "/tmp/user-link"), 0);
		}
		EXPECT_TRUE(SecondHolderRefused());
		EXPECT_EQ(InodeOf("/tmp/lock/lock_pw"), before);
		EXPECT_EQ(ModeOf("/tmp/lock/lock_pw") & 07777, 0600u);
		EXPECT_EQ(ProbeLock("/tmp/lock/lock_pw"), LockState::kExclusive);
		EndPlanter(user);
		root.reset();
		EXPECT_EQ(RunInChild([] { return ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, 1) == 0 ? 0 : 1; }), 0);
		EXPECT_EQ(InodeOf("/tmp/lock/lock_pw"), before);
		(void)unlink("/tmp/user-link");
	}
}

TEST(LockDir, MissingFileIsRecreatedWithoutTouchingHeldLocks) {
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, 0), 0);
	ASSERT_EQ(unlink("/tmp/lock/lock_smb"), 0);
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);
	EXPECT_EQ(ModeOf("/tmp/lock/lock_smb") & S_IFMT, S_IFREG);
	EXPECT_EQ(Entry(LOCK_PW).holds, 1);
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_pw"), LockState::kExclusive);
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW), 0);
}

}  // namespace
