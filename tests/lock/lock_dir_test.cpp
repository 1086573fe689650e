// Tests of the lock directory check: /tmp/lock/ and its 18 files are created
// when missing, and nothing planted at a lock path is followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/lock.h"
#include "lock/lock_probe.hpp"
#include "support/appliance.hpp"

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

TEST(LockDir, FirstLockRequestCreatesDirectoryAndAllFiles) {
	ASSERT_FALSE(FileExists("/tmp/lock"));
	umask(077);  // the directory's mode must not depend on it
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, 0), 0);
	EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
	for (const std::string &path : kLockFiles) {
		EXPECT_EQ(ModeOf(path), S_IFREG | 0600) << path;  // 0666 less the umask
		EXPECT_EQ(FileSize(path), 0) << path;
	}
	EXPECT_EQ(KLIBFileUnlock(LOCK_PW), 0);
}

TEST(LockDir, ExistingDirectoryAndFilesAreLeftAsTheyAre) {
	ASSERT_EQ(mkdir("/tmp/lock", 0700), 0);
	WriteFile("/tmp/lock/lock_pw", "kept", 0640);
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);
	EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0700);
	EXPECT_EQ(ModeOf("/tmp/lock/lock_pw"), S_IFREG | 0640);
	EXPECT_EQ(ReadFile("/tmp/lock/lock_pw"), "kept");
}

TEST(LockDir, UnusableDirectoryFailsWith0C00BeforeAnyAttempt) {
	struct Case {
		const char *what;
		void (*plant)();
	};
	const Case cases[] = {
	    {"a regular file", [] { WriteFile("/tmp/lock", "x"); }},
	    {"a link to a directory", [] {
		     mkdir("/tmp/elsewhere", 0755);
		     symlink("/tmp/elsewhere", "/tmp/lock");
	     }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		unlink("/tmp/lock");
		c.plant();
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileLockCheckDir(), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0C00);
		EXPECT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_KORAINFO_SH, 0), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0C00);
		EXPECT_TRUE(TableEmpty());
	}
	// Nothing was created through the link.
	EXPECT_FALSE(FileExists("/tmp/elsewhere/lock_korainfo"));
}

TEST(LockDir, PlantedLinkIsNeverFollowed) {
	// A link planted at a lock path must not make the library create or truncate
	// its target: the check refuses with 0x0900 instead.
	ASSERT_EQ(mkdir("/tmp/lock", 0755), 0);
	WriteFile("/etc/victim", "precious\n");
	struct Case {
		const char *target;
		bool target_exists;
	};
	const Case cases[] = {{"/etc/victim", true}, {"/etc/created-by-link", false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.target);
		unlink("/tmp/lock/lock_pw");
		ASSERT_EQ(symlink(c.target, "/tmp/lock/lock_pw"), 0);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileLockCheckDir(), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0900);
		EXPECT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, 0), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0900);
		EXPECT_EQ(FileExists(c.target), c.target_exists);
		EXPECT_TRUE(TableEmpty());
	}
	EXPECT_EQ(ReadFile("/etc/victim"), "precious\n");
}

TEST(LockDir, NonRegularLockPathFailsWith0900) {
	struct Case {
		const char *what;
		void (*plant)();
	};
	const Case cases[] = {
	    {"a directory", [] { mkdir("/tmp/lock/lock_gr", 0755); }},
	    // A FIFO must not block the check (no reader ever comes).
	    {"a FIFO", [] { mkfifo("/tmp/lock/lock_gr", 0666); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(KLIBFileLockCheckDir(), 0);
		unlink("/tmp/lock/lock_gr");
		c.plant();
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileLockCheckDir(), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0900);
		rmdir("/tmp/lock/lock_gr");
		unlink("/tmp/lock/lock_gr");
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
