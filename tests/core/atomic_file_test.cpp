// Tests of the atomic file writer: what a commit puts in place (contents, owner,
// mode, no temporary file), create-only placement against a file that appeared,
// and what each fault leaves behind: a full file system, a rename that fails with
// EBUSY, a read-only directory, a name too long, an abandoned or destroyed writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/uio.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

using namespace kora::test;
using kora::AtomicFile;
using kora::FileAttributes;
using kora::Placement;
using kora::Status;

namespace {

const std::string kDir = "/srv/atomic";
const std::string kTarget = kDir + "/target";
const std::string kText = "line one\nline two\n";

struct stat StatOf(const std::string &path) {
	struct stat st {};
	lstat(path.c_str(), &st);
	return st;
}

// Writes kText through a fresh AtomicFile and commits it; the status of the first
// step that failed.
Status WriteAndCommit(const FileAttributes &attrs, Placement placement = Placement::kReplace) {
	AtomicFile out;
	Status st = out.open(kTarget.c_str(), attrs);
	if (st.ok())
		st = out.write(kText.data(), kText.size());
	if (st.ok())
		st = out.commit(placement);
	return st;
}

TEST(AtomicFile, CommitPutsContentsOwnerAndModeInPlace) {
	struct Case {
		const char *name;
		const char *before;  // nullptr: no target yet
		FileAttributes attrs;
		uid_t uid;
		gid_t gid;
		mode_t mode;
	} cases[] = {
	    {"new, given owner", nullptr, FileAttributes::owned(1234, 5678, 0640), 1234, 5678, 0640},
	    {"replaced, setgid kept", "old\n", FileAttributes::owned(0, 42, 02750), 0, 42, 02750},
	    {"new, process owner", nullptr, FileAttributes::process_owned(0644), 0, 0, 0644},
	};
	std::filesystem::create_directories(kDir);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		unlink(kTarget.c_str());
		if (c.before != nullptr)
			WriteFile(kTarget, c.before);
		ino_t old_inode = StatOf(kTarget).st_ino;
		umask(022);
		Status st = WriteAndCommit(c.attrs);
		ASSERT_TRUE(st.ok()) << st.error_text();
		EXPECT_EQ(ReadFile(kTarget), kText);
		struct stat st_now = StatOf(kTarget);
		EXPECT_EQ(st_now.st_uid, c.uid);
		EXPECT_EQ(st_now.st_gid, c.gid);
		EXPECT_EQ(st_now.st_mode, S_IFREG | c.mode);
		if (c.before != nullptr) {
			EXPECT_NE(st_now.st_ino, old_inode);  // a new file, renamed over the old one
		}
		EXPECT_TRUE(TempFilesOf(kDir, "target").empty());
	}
}

// A file's mode is ours: the caller's umask neither widens nor narrows it.
TEST(AtomicFile, ProcessOwnedFilesGetTheirModeWhateverTheUmask) {
	const struct {
		mode_t mask;
		mode_t mode;
	} cases[] = {{022, 0644}, {027, 0644}, {077, 0644}, {0, 0644}, {0, 0600}, {077, 0600}};
	std::filesystem::create_directories(kDir);
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << c.mask << " mode 0" << c.mode);
		unlink(kTarget.c_str());
		mode_t old = umask(c.mask);
		Status st = WriteAndCommit(FileAttributes::process_owned(c.mode));
		EXPECT_EQ(umask(old), c.mask);  // the umask itself is left as it was
		ASSERT_TRUE(st.ok());
		EXPECT_EQ(StatOf(kTarget).st_mode, S_IFREG | c.mode);
	}
}

TEST(AtomicFile, CreateOnlyLeavesAFileThatAppearedMeanwhile) {
	std::filesystem::create_directories(kDir);
	AtomicFile out;
	ASSERT_TRUE(out.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok());
	ASSERT_TRUE(out.write(kText.data(), kText.size()).ok());
	WriteFile(kTarget, "made by another process\n");  // between open and commit
	Status st = out.commit(Placement::kCreateOnly);
	EXPECT_EQ(st.code(), KLIB_ERR_RENAME);
	EXPECT_EQ(st.sys_errno(), EEXIST);
	EXPECT_EQ(ReadFile(kTarget), "made by another process\n");
	EXPECT_EQ(DirNames(kDir), std::vector<std::string>{"target"});
	// With the name free it is created.
	unlink(kTarget.c_str());
	EXPECT_TRUE(WriteAndCommit(FileAttributes::process_owned(0644), Placement::kCreateOnly).ok());
	EXPECT_EQ(ReadFile(kTarget), kText);
}

TEST(AtomicFile, FullFileSystemLeavesTheTargetAndNoTemporaryFile) {
	MountTmpfs(kDir);
	WriteFile(kTarget, "old\n");
	FillUp(kDir);
	Status st = WriteAndCommit(FileAttributes::owned(0, 0, 0644));
	EXPECT_EQ(st.code(), KLIB_ERR_WRITE);
	EXPECT_EQ(st.sys_errno(), ENOSPC);
	EXPECT_EQ(ReadFile(kTarget), "old\n");
	EXPECT_EQ(DirNames(kDir), (std::vector<std::string>{"filler", "target"}));
	EXPECT_TRUE(SyslogContains("write " + kDir + "/target."));
	EXPECT_TRUE(SyslogContains("No space left on device, koraerr=0x0B00"));
}

TEST(AtomicFile, FailedRenameKeepsTheFinishedCopyBesideTheTarget) {
	MakeRenameBusy(kTarget, "old\n", 0600);
	AtomicFile out;
	ASSERT_TRUE(out.open(kTarget.c_str(), FileAttributes::owned(0, 0, 0600)).ok());
	ASSERT_TRUE(out.write(kText.data(), kText.size()).ok());
	Status st = out.commit();
	EXPECT_EQ(st.code(), KLIB_ERR_RENAME);
	EXPECT_EQ(st.sys_errno(), EBUSY);
	EXPECT_EQ(ReadFile(kTarget), "old\n");
	std::vector<std::string> temps = TempFilesOf(kDir, "target");
	ASSERT_EQ(temps.size(), 1u);
	EXPECT_EQ(kDir + "/" + temps[0], out.temp_path());
	EXPECT_EQ(ReadFile(out.temp_path()), kText);  // synced, complete, with its mode
	EXPECT_EQ(StatOf(out.temp_path()).st_mode, S_IFREG | 0600);
	EXPECT_TRUE(SyslogContains("rename " + out.temp_path() + ": Device or resource busy"));
	// Kept by the destructor's rules; abandon() removes it on request.
	out.abandon();
	EXPECT_TRUE(TempFilesOf(kDir, "target").empty());
}

TEST(AtomicFile, TemporaryFileThatCannotBeMade) {
	struct Case {
		const char *name;
		std::string target;
		int sys_errno;
	} cases[] = {
	    {"missing directory", kDir + "/no/such/target", ENOENT},
	    {"read-only directory", kDir + "/ro/target", EROFS},
	    {"name too long", kDir + "/" + std::string(4090, 'n'), ENAMETOOLONG},
	};
	MakeReadOnly(kDir + "/ro");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		AtomicFile out;
		Status st = out.open(c.target.c_str(), FileAttributes::process_owned(0644));
		EXPECT_EQ(st.code(), KLIB_ERR_OPEN);
		EXPECT_EQ(st.sys_errno(), c.sys_errno);
		EXPECT_EQ(out.stream(), nullptr);
	}
	EXPECT_EQ(DirNames(kDir), std::vector<std::string>{"ro"});
}

TEST(AtomicFile, UncommittedWriterRemovesItsTemporaryFile) {
	std::filesystem::create_directories(kDir);
	WriteFile(kTarget, "old\n");
	{
		AtomicFile out;
		ASSERT_TRUE(out.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok());
		ASSERT_TRUE(out.write(kText.data(), kText.size()).ok());
		EXPECT_EQ(TempFilesOf(kDir, "target").size(), 1u);
	}  // destroyed without commit
	EXPECT_EQ(DirNames(kDir), std::vector<std::string>{"target"});
	AtomicFile out;
	ASSERT_TRUE(out.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok());
	errno = EDOM;
	out.abandon();
	EXPECT_EQ(errno, EDOM);  // abandon keeps the errno a caller is about to report
	EXPECT_EQ(DirNames(kDir), std::vector<std::string>{"target"});
	EXPECT_EQ(ReadFile(kTarget), "old\n");
	EXPECT_EQ(out.commit().code(), KLIB_ERR_WRITE);  // nothing left to commit
}

TEST(AtomicFile, BufferedStreamWritesAWholeFileInOneGo) {
	std::filesystem::create_directories(kDir);
	const std::string big(200000, 'z');
	AtomicFile out;
	ASSERT_TRUE(out.open(kTarget.c_str(), FileAttributes::process_owned(0644), big.size() + 1).ok());
	ASSERT_GE(fputs(big.c_str(), out.stream()), 0);
	EXPECT_EQ(StatOf(out.temp_path()).st_size, 0);  // still in the stream's buffer
	ASSERT_TRUE(out.commit().ok());
	EXPECT_EQ(ReadFile(kTarget), big);
}

// Parts written straight to the descriptor follow what the stream holds, in order:
// more parts than one writev takes, empty ones among them. On a full file system
// the write fails with ENOSPC and the target stays.
TEST(AtomicFile, PartsFollowTheStreamInOrder) {
	MountTmpfs(kDir, 1024);
	std::vector<std::string> texts;
	std::vector<struct iovec> parts;
	std::string expected = "head\n";
	for (int i = 0; i < 150; ++i)
		texts.push_back(i % 7 == 0 ? std::string() : std::string(static_cast<size_t>(i * 37), static_cast<char>('a' + i % 26)));
	for (std::string &text : texts) {
		parts.push_back({text.data(), text.size()});
		expected += text;
	}
	AtomicFile out;
	ASSERT_TRUE(out.open(kTarget.c_str(), FileAttributes::process_owned(0644), 4096).ok());
	ASSERT_GE(fputs("head\n", out.stream()), 0);
	ASSERT_TRUE(out.write_parts(parts.data(), static_cast<int>(parts.size())).ok());
	ASSERT_TRUE(out.commit().ok());
	EXPECT_EQ(ReadFile(kTarget), expected);

	FillUp(kDir);
	AtomicFile full;
	ASSERT_TRUE(full.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok());
	Status st = full.write_parts(parts.data(), static_cast<int>(parts.size()));
	EXPECT_EQ(st.code(), KLIB_ERR_WRITE);
	EXPECT_EQ(st.sys_errno(), ENOSPC);
	full.abandon();
	EXPECT_EQ(ReadFile(kTarget), expected);
}

}  // namespace

namespace {

// A temporary file is held while its writer lives: a cleaner leaves it; once the
// writer is gone (a process killed part way) the cleaner removes it. A file of
// that name nobody ever held goes too, and other names stay.
TEST(AtomicFile, CleanerRemovesOnlyTemporaryFilesWhoseWriterIsGone) {
	std::filesystem::create_directories(kDir);
	WriteFile(kTarget, "old\n");
	WriteFile(kTarget + ".kora-tmp.Ab3dE9", "left by nobody\n");
	WriteFile(kTarget + ".kept", "no temporary name\n");
	AtomicFile living;
	ASSERT_TRUE(living.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok());
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		AtomicFile killed;
		_exit(killed.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok() ? 0 : 1);  // no cleanup
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_EQ(status, 0);
	ASSERT_EQ(TempFilesOf(kDir, "target").size(), 3u);
	kora::remove_stale_temporaries(kTarget.c_str());
	const std::vector<std::string> left = TempFilesOf(kDir, "target");
	ASSERT_EQ(left.size(), 1u);
	EXPECT_EQ(kDir + "/" + left[0], living.temp_path());
	EXPECT_TRUE(FileExists(kTarget + ".kept"));
	// A finished file handed over is held by its new owner.
	ASSERT_TRUE(living.finish().ok());
	AtomicFile::Finished finished = living.hand_over();
	ASSERT_TRUE(finished.hold);
	kora::remove_stale_temporaries(kTarget.c_str());
	EXPECT_TRUE(FileExists(finished.temp));
	finished.hold.close();
	kora::remove_stale_temporaries(kTarget.c_str());
	EXPECT_FALSE(FileExists(finished.temp));
	EXPECT_EQ(ReadFile(kTarget), "old\n");
}

}  // namespace

namespace {

// Several files cleaned in one call (a dump's files side by side): each file's
// unheld temporaries go, a held one stays, and names of none of them stay, whether
// the files share a folder or not.
TEST(AtomicFile, CleanerOfSeveralFilesRemovesTheTemporariesOfEach) {
	const std::string desc = kDir + "/target_desc", other = kDir + "/sub/other";
	std::filesystem::create_directories(kDir + "/sub");
	WriteFile(kTarget + ".kora-tmp.Ab3dE9", "left\n");
	WriteFile(desc + ".kora-tmp.Qw1eR2", "left\n");
	WriteFile(other + ".kora-tmp.Zz9yY8", "left\n");
	WriteFile(kDir + "/targetx.kora-tmp.Ab3dE9", "no temporary of these\n");
	WriteFile(desc + ".kept1", "no temporary name\n");
	AtomicFile living;
	ASSERT_TRUE(living.open(desc.c_str(), FileAttributes::process_owned(0644)).ok());
	const char *const paths[] = {kTarget.c_str(), desc.c_str(), other.c_str()};
	kora::remove_stale_temporaries(std::span<const char *const>(paths));
	EXPECT_TRUE(TempFilesOf(kDir, "target").empty());
	const std::vector<std::string> left = TempFilesOf(kDir, "target_desc");
	ASSERT_EQ(left.size(), 1u);
	EXPECT_EQ(kDir + "/" + left[0], living.temp_path());
	EXPECT_TRUE(TempFilesOf(kDir + "/sub", "other").empty());
	EXPECT_TRUE(FileExists(kDir + "/targetx.kora-tmp.Ab3dE9"));
	EXPECT_TRUE(FileExists(desc + ".kept1"));
	living.abandon();
}

// The cleaner knows the writer's temporary files by their marker: any other name
// beside the target is somebody else's, however unheld, regular and root's it is (a
// person's copy, the account tools' "<file>.<pid>", an older release's temporary file,
// which nothing tells from a copy named so), and stays. What a killed writer left,
// opened by path or through its folder, goes, and so does the temporary file of a
// temporary file (a staged copy's rewrite).
TEST(AtomicFile, CleanerRemovesTheMarkedNamesOnly) {
	struct Case {
		const char *suffix;  // after the target's name
		bool removed;
	};
	const Case kCases[] = {
	    {".backup", false},          {".before", false},          {".123456", false},
	    {".Ab3dE9", false},          {".orig", false},            {"~", false},
	    {".kora-tmp", false},        {".kora-tmp.Ab3dE", false},  {".kora-tmp.Ab3dE9x", false},
	    {".kora-tmp.Ab-dE9", false}, {".kora-tmpAb3dE9x", false}, {"x.kora-tmp.Ab3dE9", false},
	    {".kora-tmp.Ab3dE9", true},  {".kora-tmp.123456", true},
	    // a staged copy's rewrite: a temporary file of a temporary file
	    {".kora-tmp.Qw1eR2.kora-tmp.Zz9yY8", true},
	    {".kora-tmp.Qw1eR2.kora-tmp.Zz9yY", false}, {".kora-tmp.Qw1eR2.lock", false},
	    {".kora-tmp.Qw1eR2.backup", false},
	};
	std::filesystem::create_directories(kDir);
	WriteFile(kTarget, "old\n");
	for (const Case &c : kCases)
		WriteFile(kTarget + c.suffix, "a copy\n", 0600);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {  // killed part way: no cleanup
		AtomicFile by_path, in_folder;
		const int dir = open(kDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		_exit(by_path.open(kTarget.c_str(), FileAttributes::process_owned(0644)).ok() &&
		              in_folder.open_in(dir, "target", kTarget.c_str(), FileAttributes::owned(0, 0, 0600)).ok()
		          ? 0
		          : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_EQ(status, 0);
	ASSERT_EQ(TempFilesOf(kDir, "target").size(), 4u);  // two killed writers' and two planted

	kora::remove_stale_temporaries(kTarget.c_str());
	for (const Case &c : kCases)
		EXPECT_EQ(FileExists(kTarget + c.suffix), !c.removed) << c.suffix;
	EXPECT_EQ(TempFilesOf(kDir, "target"), std::vector<std::string>());
	EXPECT_EQ(ReadFile(kTarget), "old\n");
}

// A file written through its folder's descriptor: the folder moved away and its
// name made a link to another folder once the writer is open. The temporary file,
// the commit (over an older file and create-only beside one), the abandon and the
// folder's sync all stay in the folder held; nothing appears behind the link.
TEST(AtomicFile, WrittenThroughTheFolderHeldWhateverItsNameBecomes) {
	const std::string moved = kDir + ".moved", elsewhere = "/srv/elsewhere";
	std::filesystem::create_directories(kDir);
	std::filesystem::create_directories(elsewhere);
	WriteFile(kTarget, "old\n");
	int dir = open(kDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(dir, 0);
	AtomicFile replaced, created, dropped;
	ASSERT_TRUE(replaced.open_in(dir, "target", kTarget.c_str(), FileAttributes::owned(0, 0, 0600)).ok());
	ASSERT_TRUE(created.open_in(dir, "new", (kDir + "/new").c_str(), FileAttributes::owned(0, 0, 0640)).ok());
	ASSERT_TRUE(dropped.open_in(dir, "gone", (kDir + "/gone").c_str(), FileAttributes::owned(0, 0, 0600)).ok());
	EXPECT_EQ(TempFilesOf(kDir, "target").size(), 1u);
	ASSERT_EQ(rename(kDir.c_str(), moved.c_str()), 0);
	ASSERT_EQ(symlink(elsewhere.c_str(), kDir.c_str()), 0);

	ASSERT_TRUE(replaced.write(kText.data(), kText.size()).ok());
	EXPECT_TRUE(replaced.commit().ok());
	ASSERT_TRUE(created.write(kText.data(), kText.size()).ok());
	EXPECT_TRUE(created.commit(Placement::kCreateOnly).ok());
	dropped.abandon();
	close(dir);
	EXPECT_EQ(DirNames(elsewhere), std::vector<std::string>{}) << "a file went through the link";
	EXPECT_EQ(DirNames(moved), (std::vector<std::string>{"new", "target"}));
	EXPECT_EQ(ReadFile(moved + "/target"), kText);
	EXPECT_EQ(StatOf(moved + "/target").st_mode & 07777, 0600u);
	EXPECT_EQ(StatOf(moved + "/new").st_mode & 07777, 0640u);
	AtomicFile bad;
	EXPECT_EQ(bad.open_in(AT_FDCWD, "a/b", "a/b", FileAttributes::owned(0, 0, 0600)).code(), KLIB_ERR_OPEN);
}

}  // namespace
