// The intent record of a change of several files met by the locks of its files: one
// a killed process left is settled by the next exclusive taker of an account lock or
// of a file's own lock, one a live change holds is left to it, and no change ever
// writes its record over another's.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "kora/error.h"
#include "kora/ftp.h"
#include "kora/lock.h"
#include "lock/lock_table.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

constexpr char kCache[] = "/tmp/.db.test.name.0966";
constexpr char kText[] = "/etc/test.conf";

// A change begun (its record written, naming kCache and kText) by a child that is
// then killed, or that waits until `release` is written to.
pid_t BeginChangeInChild(int release) {
	const pid_t child = fork();
	if (child == 0) {
		kora::FileChange change;
		if (!change.begin({kCache}, {kText}).ok())
			_exit(2);
		if (release < 0)
			raise(SIGKILL);
		char byte;
		(void)!write(release, "b", 1);  // begun
		(void)!read(release, &byte, 1);
		change.discard();
		_exit(0);
	}
	return child;
}

void LeaveADeadChange() {
	WriteFile(kCache, "cache\n");
	const pid_t child = BeginChangeInChild(-1);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFSIGNALED(status)) << status;
	ASSERT_TRUE(FileExists(kora::kChangeRecordPath));
}

TEST(LeftChange, NoChangeWritesItsRecordOverAnother) {
	ASSERT_NO_FATAL_FAILURE(LeaveADeadChange());
	const std::string record = ReadFile(kora::kChangeRecordPath);
	kora::FileChange change;
	kora::Status st = change.begin({}, {"/etc/other.conf"});
	EXPECT_EQ(st.code(), KLIB_ERR_RENAME);
	EXPECT_EQ(st.sys_errno(), EEXIST);
	EXPECT_EQ(ReadFile(kora::kChangeRecordPath), record);
}

TEST(LeftChange, SettledByAnExclusiveTakerOfAnAccountLock) {
	ASSERT_NO_FATAL_FAILURE(LeaveADeadChange());
	// A reader's shared take leaves it (readers settle on their own when they must).
	ASSERT_EQ(ErrKLIBFileLock(KLIB_LOCK_REQ_SMB_SH, KLIB_LOCK_TIMEOUT), 0);
	EXPECT_EQ(KLIBFileUnlock(LOCK_SMB), 0);
	EXPECT_TRUE(FileExists(kora::kChangeRecordPath));
	// A writer's take undoes it: the cache it names goes, the record last.
	ASSERT_EQ(ErrKLIBFileLock(LOCK_SMB | KLIB_LOCK_EXCLUSIVE, KLIB_LOCK_TIMEOUT), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(KLIBFileUnlock(LOCK_SMB), 0);
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
	EXPECT_FALSE(FileExists(kCache));
}

TEST(LeftChange, SettledByATakerOfAFilesOwnLock) {
	ASSERT_NO_FATAL_FAILURE(LeaveADeadChange());
	kora::SettingsLock lock;
	ASSERT_TRUE(kora::take_change_file_lock(&lock, SZF_FTP_CHROOT_LIST).ok());
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
	EXPECT_FALSE(FileExists(kCache));
}

TEST(LeftChange, ALiveChangesRecordIsLeftToIt) {
	WriteFile(kCache, "cache\n");
	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
	const pid_t child = BeginChangeInChild(pair[1]);
	char byte;
	ASSERT_EQ(read(pair[0], &byte, 1), 1);
	ASSERT_EQ(ErrKLIBFileLock(LOCK_SMB | KLIB_LOCK_EXCLUSIVE, KLIB_LOCK_TIMEOUT), 0);
	EXPECT_EQ(KLIBFileUnlock(LOCK_SMB), 0);
	kora::SettingsLock lock;
	EXPECT_TRUE(kora::take_change_file_lock(&lock, SZF_FTP_CHROOT_LIST).ok());
	EXPECT_TRUE(FileExists(kora::kChangeRecordPath));
	EXPECT_TRUE(FileExists(kCache));
	ASSERT_EQ(write(pair[0], "e", 1), 1);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
	close(pair[0]);
	close(pair[1]);
}

}  // namespace
