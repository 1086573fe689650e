// Tests of what a fault during a rewrite leaves behind: a full file system, a
// rename that fails, a directory where the temporary file cannot be created. The
// old file must stay intact, and a temporary file may stay only after a failed rename.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "file/file_test_util.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/hash.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

const std::string kDir = "/srv/conf";
const std::string kFile = kDir + "/test.conf";
const std::string kOld = "a=1\nb=2\n# keep\n";

struct Writer {
	const char *name;
	std::function<int(const char *)> call;
};

// Every writer of this area, each asked for a real change of kOld.
std::vector<Writer> Writers() {
	return {
	    {"KLIBFileSetKeyValue", [](const char *f) { return KLIBFileSetKeyValue(f, "a", "9", nullptr); }},
	    {"KLIBFileSetKeys", [](const char *f) { return SetOneKey(f, "c", "3"); }},
	    {"KLIBFileRemoveKey", [](const char *f) { return KLIBFileRemoveKey(f, "b"); }},
	    {"KLIBFileReplaceSubStr", [](const char *f) { return KLIBFileReplaceSubStr(f, "keep", "kept"); }},
	};
}

TEST(SafeRewrite, FullFileSystemLeavesTheOldFileAndNoTemporaryFile) {
	MountTmpfs(kDir);
	WriteFile(kFile, kOld, 0640);
	ASSERT_EQ(chown(kFile.c_str(), 1234, 5678), 0);
	FillUp(kDir);
	for (const Writer &w : Writers()) {
		SCOPED_TRACE(w.name);
		ResetError();
		EXPECT_EQ(w.call(kFile.c_str()), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0B00);
		EXPECT_EQ(ReadFile(kFile), kOld);
		EXPECT_EQ(DataNames(kDir), (std::vector<std::string>{"filler", "test.conf"}));
		struct stat st = StatOf(kFile);
		EXPECT_EQ(st.st_mode, S_IFREG | 0640);
		EXPECT_EQ(st.st_uid, 1234u);
		EXPECT_EQ(st.st_gid, 5678u);
	}
}

TEST(SafeRewrite, FullFileSystemLeavesNoHalfCreatedFile) {
	MountTmpfs(kDir);
	FillUp(kDir);
	ResetError();
	EXPECT_EQ(KLIBFileSetKeyValue(kFile.c_str(), "a", "1", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0B00);
	ResetError();
	EXPECT_EQ(SetOneKey(kFile.c_str(), "a", "1"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0B00);
	EXPECT_EQ(DataNames(kDir), std::vector<std::string>{"filler"});
}

// Every writer that creates a missing file.
std::vector<Writer> Creators() {
	return {
	    {"KLIBFileSetKeyValue", [](const char *f) { return KLIBFileSetKeyValue(f, "a", "1", nullptr); }},
	    {"KLIBFileSetKeys", [](const char *f) { return SetOneKey(f, "a", "1"); }},
	    {"KLIBFileAddLine", [](const char *f) { return KLIBFileAddLine(f, nullptr, "a=1", 0); }},
	    {"KLIBFileAddLine, appending", [](const char *f) {
		     return KLIBFileAddLine(f, nullptr, "a=1", OP_FIND_PREFIX);
	     }},
	    {"KLIBFileSetLine", [](const char *f) { return KLIBFileSetLine(f, "x", "a=1", 0); }},
	};
}

// A created file appears whole or not at all: it is written beside its name and put
// in place only while the name is free.
TEST(SafeRewrite, CreatedFilesAppearWholeOrNotAtAll) {
	struct Fault {
		const char *name;
		void (*make)();
		int code;
	} faults[] = {
	    {"full file system", [] { MountTmpfs(kDir); FillUp(kDir); }, 0x0B00},
	    {"read-only directory", [] { MakeReadOnly(kDir); }, 0x0900},
	};
	for (const Fault &f : faults) {
		for (const Writer &w : Creators()) {
			SCOPED_TRACE(testing::Message() << w.name << ", " << f.name);
			ASSERT_EQ(system(("mkdir -p " + kDir).c_str()), 0);
			f.make();
			ResetError();
			EXPECT_EQ(w.call(kFile.c_str()), -1);
			EXPECT_EQ(KLIBErrorGet(), f.code);
			EXPECT_FALSE(FileExists(kFile));
			EXPECT_TRUE(TempFilesOf(kDir, "test.conf").empty());
			umount2(kDir.c_str(), MNT_DETACH);
		}
	}
	// A name that is taken (here by a link to nowhere) is never replaced.
	ASSERT_EQ(system(("mkdir -p " + kDir).c_str()), 0);
	ASSERT_EQ(symlink("/nowhere/x.conf", kFile.c_str()), 0);
	for (const Writer &w : Creators()) {
		SCOPED_TRACE(w.name);
		ResetError();
		EXPECT_EQ(w.call(kFile.c_str()), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0900);
		char target[64] = "";
		EXPECT_GT(readlink(kFile.c_str(), target, sizeof target - 1), 0);
		EXPECT_STREQ(target, "/nowhere/x.conf");
		EXPECT_EQ(DataNames(kDir), std::vector<std::string>{"test.conf"});
	}
	// With room, each creates the file holding its one line, mode 0644 whatever the
	// umask.
	unlink(kFile.c_str());
	umask(027);
	for (const Writer &w : Creators()) {
		SCOPED_TRACE(w.name);
		unlink(kFile.c_str());
		EXPECT_EQ(w.call(kFile.c_str()), 1);
		EXPECT_EQ(ReadFile(kFile), "a=1\n");
		EXPECT_EQ(StatOf(kFile).st_mode & 0777, 0644u);
		EXPECT_EQ(DataNames(kDir), std::vector<std::string>{"test.conf"});
	}
}

TEST(SafeRewrite, FailedRenameLeavesTheOldFileAndTheTemporaryBesideIt) {
	// The settings file is a mount point (a file bound over it): rename onto it fails
	// with EBUSY while reading it and creating the temporary file still work.
	MakeRenameBusy(kFile, kOld, 0600);
	for (const Writer &w : Writers()) {
		SCOPED_TRACE(w.name);
		ResetError();
		EXPECT_EQ(w.call(kFile.c_str()), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x2800);
		EXPECT_EQ(ReadFile(kFile), kOld);
		std::vector<std::string> temps = TempFilesOf(kDir, "test.conf");
		ASSERT_EQ(temps.size(), 1u);
		// The temporary file holds the finished copy, synced, with the file's mode.
		EXPECT_NE(ReadFile(kDir + "/" + temps[0]), kOld);
		EXPECT_EQ(StatOf(kDir + "/" + temps[0]).st_mode, S_IFREG | 0600);
		unlink((kDir + "/" + temps[0]).c_str());
	}
}

TEST(SafeRewrite, TemporaryFileThatCannotBeCreatedFailsWith0900) {
	WriteFile(kFile, kOld);
	MakeReadOnly(kDir);
	for (const Writer &w : Writers()) {
		SCOPED_TRACE(w.name);
		ResetError();
		EXPECT_EQ(w.call(kFile.c_str()), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0900);
		EXPECT_EQ(ReadFile(kFile), kOld);
	}
}

TEST(SafeRewrite, ReadErrorFailsAndLeavesNoTemporaryFile) {
	// The settings path leads to a file whose reads fail with EIO (this process's
	// memory at address 0), while the temporary file is made beside the path.
	LinkToUnreadable(kFile);
	const int codes[] = {0x0B00, 0x0B00, 0x0B00, 0x0A00};  // as each writer states
	int i = 0;
	for (const Writer &w : Writers()) {
		SCOPED_TRACE(w.name);
		ResetError();
		EXPECT_EQ(w.call(kFile.c_str()), -1);
		EXPECT_EQ(KLIBErrorGet(), codes[i++]);
		EXPECT_EQ(DataNames(kDir), std::vector<std::string>{"test.conf"});
	}
	// A reader fails there too: a read error is never an absent key.
	char buf[8];
	ResetError();
	EXPECT_EQ(KLIBFileGetKeyValue(kFile.c_str(), "a", buf, sizeof buf, 0), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0A00);
}

TEST(SafeRewrite, DirectoryIsRefusedWith0900) {
	ASSERT_EQ(system(("mkdir -p " + kFile).c_str()), 0);
	for (const Writer &w : Writers()) {
		SCOPED_TRACE(w.name);
		ResetError();
		EXPECT_EQ(w.call(kFile.c_str()), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0900);
		EXPECT_EQ(DataNames(kDir), std::vector<std::string>{"test.conf"});
	}
}

TEST(SafeRewrite, NothingToDoLeavesTheFileUntouched) {
	ASSERT_EQ(system(("mkdir -p " + kDir).c_str()), 0);
	WriteFile(kFile, kOld);
	struct stat before = StatOf(kFile);
	EXPECT_EQ(KLIBFileRemoveKey(kFile.c_str(), "absent"), 0);
	EXPECT_EQ(KLIBFileReplaceSubStr(kFile.c_str(), "absent", "x"), 0);
	struct stat after = StatOf(kFile);
	EXPECT_EQ(after.st_ino, before.st_ino);
	EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
	EXPECT_EQ(DataNames(kDir), std::vector<std::string>{"test.conf"});
}

}  // namespace
