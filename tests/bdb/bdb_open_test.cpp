// Tests of opening and closing cache files: the modes files are created with and
// keep, the paths the open refuses (a planted link, a file of another owner, what
// is not a btree), the open's codes, and that no path leaks a descriptor.
#include <dirent.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "bdb/bdb_support.hpp"
#include "core/settings_file.hpp"
#include "lock/lock_table.hpp"
#include "lock/lock_probe.hpp"
#include "support/appliance.hpp"
#include "support/planter.hpp"

namespace {

using kora::test::DbPtr;
using kora::test::kCachePath;
using kora::test::OpenCache;
using kora::test::SetText;

struct stat StatOf(const char *path) {
	struct stat st {};
	EXPECT_EQ(lstat(path, &st), 0) << path;
	return st;
}

// Open descriptors other than sockets (syslog connects at its first message).
int OpenDescriptors() {
	int count = 0;
	DIR *dir = opendir("/proc/self/fd");
	while (dirent *entry = readdir(dir)) {
		char target[64] = "";
		std::string link = std::string("/proc/self/fd/") + entry->d_name;
		if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
		    std::string(target).rfind("socket:", 0) != 0)
			++count;
	}
	closedir(dir);
	return count;
}

// Makes a valid cache file at `path` and closes it.
void MakeCache(const char *path) {
	DbPtr db = OpenCache(false, path);
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(SetText(db.get(), "ROOT", "root:x:0:0::/root:/bin/sh"), 0);
}

TEST(BdbOpen, CreatesPrivateFilesAndNeverWidensAMode) {
	struct Case {
		mode_t umask_value;
		mode_t existing;  // 0: no file before the open
		mode_t expected;
	};
	const Case cases[] = {
	    {000, 0, 0600}, {022, 0, 0600}, {077, 0, 0600}, {022, 0644, 0644}, {022, 0640, 0640},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::oct << "umask " << c.umask_value << " existing "
		                                << c.existing);
		unlink(kCachePath);
		if (c.existing != 0) {
			MakeCache(kCachePath);
			ASSERT_EQ(chmod(kCachePath, c.existing), 0);
		}
		umask(c.umask_value);
		DbPtr db = OpenCache(false);
		ASSERT_NE(db, nullptr);
		struct stat st = StatOf(kCachePath);
		EXPECT_EQ(st.st_mode & 07777, c.expected);
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_TRUE(S_ISREG(st.st_mode));
	}
}

// A new cache is created in place: no temporary file beside it, nothing else in /tmp.
TEST(BdbOpen, CreatesTheFileInPlace) {
	ASSERT_EQ(mkdir("/tmp/cache", 0755), 0);
	DbPtr db = OpenCache(false, "/tmp/cache/.db.user.name.0966");
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(SetText(db.get(), "ALICE", "alice:x:1026:100::/home/alice:/bin/sh"), 0);
	db.reset();
	DIR *dir = opendir("/tmp/cache");
	std::vector<std::string> names;
	while (dirent *entry = readdir(dir))
		if ((entry->d_name[0] != '.' || entry->d_name[1] == 'd') && !std::string(entry->d_name).ends_with(".lock"))
			names.push_back(entry->d_name);
	closedir(dir);
	EXPECT_EQ(names, std::vector<std::string>{".db.user.name.0966"});
	EXPECT_GE(kora::test::FileSize("/tmp/cache/.db.user.name.0966"), 8192);
}

struct RefusedCase {
	const char *name;
	std::function<void()> plant;  // what is at the path before the open
	int flags;
	int code;
};

void PlantLinkToCache() {
	MakeCache("/tmp/victim.db");
	ASSERT_EQ(symlink("/tmp/victim.db", kCachePath), 0);
}
void PlantDanglingLink() { ASSERT_EQ(symlink("/etc/planted.db", kCachePath), 0); }
void PlantForeignCache() {
	MakeCache(kCachePath);
	ASSERT_EQ(chown(kCachePath, 1000, 1000), 0);
}
void PlantFifo() { ASSERT_EQ(mkfifo(kCachePath, 0600), 0); }
void PlantDirectory() { ASSERT_EQ(mkdir(kCachePath, 0700), 0); }
void PlantText() { kora::test::WriteFile(kCachePath, "root:x:0:0::/root:/bin/sh\n", 0600); }
void PlantEmpty() { kora::test::WriteFile(kCachePath, "", 0600); }
void PlantNothing() {}

const RefusedCase kRefused[] = {
    {"link to a cache", PlantLinkToCache, O_RDWR, KLIB_ERR_OPEN},
    {"link to a cache, creating", PlantLinkToCache, O_RDWR | O_CREAT, KLIB_ERR_OPEN},
    {"dangling link, creating", PlantDanglingLink, O_RDWR | O_CREAT, KLIB_ERR_OPEN},
    {"cache of another owner", PlantForeignCache, O_RDWR, KLIB_ERR_PERMISSION},
    {"cache of another owner, creating", PlantForeignCache, O_RDWR | O_CREAT, KLIB_ERR_PERMISSION},
    {"fifo", PlantFifo, O_RDWR | O_CREAT, KLIB_ERR_INVALID_ARGUMENT},
    {"directory", PlantDirectory, O_RDWR | O_CREAT, KLIB_ERR_OPEN},
    {"text file", PlantText, O_RDWR | O_CREAT, KLIB_ERR_INVALID_ARGUMENT},
    {"empty file, not creating", PlantEmpty, O_RDWR, KLIB_ERR_INVALID_ARGUMENT},
    {"missing file, not creating", PlantNothing, O_RDWR, KLIB_ERR_NO_SUCH_FILE},
};

TEST(BdbOpen, RefusesWhatIsNoCacheOfItsOwn) {
	for (const RefusedCase &c : kRefused) {
		SCOPED_TRACE(c.name);
		unlink(kCachePath);
		rmdir(kCachePath);
		c.plant();
		const int descriptors = OpenDescriptors();
		EXPECT_EQ(KORABDbOpen(kCachePath, c.flags, KORA_BDB_DUPLICATES), nullptr);
		EXPECT_EQ(KLIBErrorGet(), c.code);
		EXPECT_STREQ(KLIBErrorGetFile(), "bdb_open.cpp");
		EXPECT_EQ(OpenDescriptors(), descriptors);
	}
	EXPECT_FALSE(kora::test::FileExists("/etc/planted.db"));
	// The linked-to cache was neither opened nor changed.
	EXPECT_EQ(StatOf("/tmp/victim.db").st_mode & 07777, 0600u);
}

TEST(BdbOpen, LogsTheRefusalsAndOtherFailures) {
	PlantForeignCache();
	EXPECT_EQ(KORABDbOpen(kCachePath, O_RDWR, 0), nullptr);
	EXPECT_TRUE(kora::test::SyslogContains(std::string("refuse cache file ") + kCachePath +
	                                       ": Permission denied, koraerr=0x0300"));
	unlink(kCachePath);
	PlantDanglingLink();
	EXPECT_EQ(KORABDbOpen(kCachePath, O_RDWR | O_CREAT, 0), nullptr);
	EXPECT_TRUE(kora::test::SyslogContains(
	    "errno=40/Too many levels of symbolic links, dbopen failed."));
}

TEST(BdbOpen, EmptyFileIsMadeACacheWhenCreating) {
	PlantEmpty();
	DbPtr db = OpenCache(false);
	ASSERT_NE(db, nullptr);
	EXPECT_EQ(SetText(db.get(), "A", "1"), 0);
}

// Root's lock of the file held by another process, as an open that initialises the
// file holds it: a child that takes it and keeps it until the returned end of a pipe
// is closed.
struct RootsOpenLock {
	pid_t pid = -1;
	int release = -1;
	explicit RootsOpenLock(const char *path) {
		int ready[2], hold[2];
		if (pipe(ready) != 0 || pipe(hold) != 0)
			return;
		fflush(nullptr);
		pid = fork();
		if (pid == 0) {
			close(ready[0]), close(hold[1]);  // the parent's ends: its close is the release
			kora::SettingsLock lock;
			const char ok = kora::take_file_lock(path, LOCK_EX, 1000, &lock).ok() ? 'y' : 'n';
			char byte;
			if (write(ready[1], &ok, 1) == 1)
				(void)!read(hold[0], &byte, 1);
			_exit(0);
		}
		char ok = 'n';
		if (read(ready[0], &ok, 1) != 1 || ok != 'y')
			ADD_FAILURE() << "the lock of " << path << " could not be taken";
		release = hold[1];
		close(ready[0]), close(ready[1]), close(hold[0]);
	}
	~RootsOpenLock() {
		close(release);
		waitpid(pid, nullptr, 0);
	}
};

// Another root process that holds the file's lock (as an open that initialises it
// does) makes the open wait; afterwards the open finds the file as it left it.
TEST(BdbOpen, WaitsForAnotherOpenOfTheSameFile) {
	PlantEmpty();
	int go[2], done[2];
	ASSERT_EQ(pipe(go), 0);
	ASSERT_EQ(pipe(done), 0);
	fflush(nullptr);
	const pid_t child = fork();  // before the holder, so it holds no end of the holder's pipe
	if (child == 0) {
		char start;
		if (read(go[0], &start, 1) != 1)
			_exit(2);
		KORABDB *db = KORABDbOpen(kCachePath, O_RDWR | O_CREAT, 0);
		const char result = db != nullptr && SetText(db, "A", "1") == 0 && KORABDbClose(db) == 0 ? 'y' : 'n';
		_exit(write(done[1], &result, 1) == 1 ? 0 : 1);
	}
	auto holder = std::make_unique<RootsOpenLock>(kCachePath);
	ASSERT_EQ(write(go[1], "g", 1), 1);
	pollfd waiting{done[0], POLLIN, 0};
	EXPECT_EQ(poll(&waiting, 1, 300), 0);  // still waiting for the lock
	holder.reset();
	char result = 'n';
	EXPECT_EQ(read(done[0], &result, 1), 1);
	EXPECT_EQ(result, 'y');
	int status = -1;
	EXPECT_EQ(waitpid(child, &status, 0), child);
	EXPECT_GE(kora::test::FileSize(kCachePath), 8192);
	for (int fd : {go[0], go[1], done[0], done[1]})
		close(fd);
}

// A user who is not root can read a cache file of mode 0644 and so hold its flock
// for as long as it likes, also from a process whose parent, the one that took it,
// is gone (no lock listing names the holder then): root's open neither waits for it
// nor fails, in /tmp (tmpfs) as on the overlay root (/etc).
struct ForeignHoldCase {
	const char *name;
	const char *path;
	bool taker_gone;  // the flock was taken by a process that exited, its child holds it
};

const ForeignHoldCase kForeignHolds[] = {
    {"TmpHolderAlive", kCachePath, false},
    {"TmpTakerGone", kCachePath, true},
    {"OverlayHolderAlive", "/etc/.db.test.0966", false},
    {"OverlayTakerGone", "/etc/.db.test.0966", true},
};

void PrintTo(const ForeignHoldCase &c, std::ostream *out) { *out << c.name; }

class ForeignHold : public testing::TestWithParam<ForeignHoldCase> {};

TEST_P(ForeignHold, StopsNoOpen) {
	const ForeignHoldCase &c = GetParam();
	MakeCache(c.path);
	ASSERT_EQ(chmod(c.path, 0644), 0);
	const pid_t holder = kora::test::HoldFlockAsNobody(c.path, LOCK_EX, c.taker_gone);
	ASSERT_GE(holder, 0);
	const auto start = std::chrono::steady_clock::now();
	DbPtr db = OpenCache(false, c.path);
	EXPECT_NE(db, nullptr) << std::hex << KLIBErrorGet();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
	if (db != nullptr) {
		EXPECT_EQ(SetText(db.get(), "A", "1"), 0);
	}
	kora::test::EndPlanter(holder);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignHold, testing::ValuesIn(kForeignHolds),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(BdbOpen, BadArguments) {
	EXPECT_EQ(KORABDbOpen(nullptr, O_RDWR, 0), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORABDbOpen("", O_RDWR, 0), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORABDbClose(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// A full file system: the open that must write the new file's first pages fails
// with 0x2900, and a close that cannot write the records still frees the handle.
TEST(BdbOpen, NoSpaceLeft) {
	ASSERT_EQ(mkdir("/tmp/full", 0755), 0);
	ASSERT_EQ(mount("full", "/tmp/full", "tmpfs", 0, "size=4k"), 0);
	EXPECT_EQ(KORABDbOpen("/tmp/full/.db.x", O_RDWR | O_CREAT, 0), nullptr);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NO_SPACE);
}

TEST(BdbOpen, CloseReportsAFullFileSystemAndFreesTheHandle) {
	ASSERT_EQ(mkdir("/tmp/full", 0755), 0);
	ASSERT_EQ(mount("full", "/tmp/full", "tmpfs", 0, "size=12k"), 0);
	KORABDB *db = KORABDbOpen("/tmp/full/.db.x", O_RDWR | O_CREAT, 0);
	ASSERT_NE(db, nullptr);
	const std::string value(200, 'v');
	int stored = 0;
	for (int i = 0; i < 200 && SetText(db, "KEY" + std::to_string(i), value) == 0; ++i)
		++stored;
	EXPECT_GT(stored, 0);
	KLIBErrorSetCode(0);
	const int descriptors = OpenDescriptors();
	EXPECT_EQ(KORABDbClose(db), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NO_SPACE);
	EXPECT_TRUE(kora::test::SyslogContains("errno=28/No space left on device, db->close failed."));
	EXPECT_EQ(OpenDescriptors(), descriptors - 2);  // the library's and the checked one
}

}  // namespace
