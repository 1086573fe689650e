// The core helpers on an older kernel or file system: a move only while the new name
// is free without renameat2's flags (a file linked in, a folder put in place of an
// empty folder of root's), the home folder move a killed change left finished so,
// random bytes without getrandom from the kernel's /dev/urandom alone, and the mount
// a descriptor lies on without statx. Each call runs in a child whose system calls
// answer as on such a system.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/file_change.hpp"
#include "core/free_name.hpp"
#include "core/random_bytes.hpp"
#include "support/appliance.hpp"
#include "support/old_kernel.hpp"

using namespace kora::test;

namespace {

const std::string kDir = "/srv/names";

struct stat StatOf(const std::string &path) {
	struct stat st{};
	EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
	return st;
}

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The errno of rename_while_free(from, to) on `kernel`: 0 when it moved.
int MoveOn(OldKernel kernel, const std::string &from, const std::string &to) {
	return RunOnOldKernel(kernel, [&] { return kora::rename_while_free(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
}

const OldKernel kRenameKernels[] = {OldKernel::kNoRenameat2, OldKernel::kRenameFlagsRefused};

class FreeNameOnOldKernel : public testing::TestWithParam<OldKernel> {};

// A file or a folder goes to a free name; at a taken one (a file, an empty folder, a
// folder with files, a link to nowhere) nothing changes and the answer is EEXIST.
TEST_P(FreeNameOnOldKernel, MovesOnlyToAFreeName) {
	struct Taken {
		const char *what;
		void (*make)(const std::string &path);  // nullptr: the name is free
	};
	const Taken takens[] = {
	    {"free", nullptr},
	    {"a file", [](const std::string &path) { WriteFile(path, "there\n"); }},
	    {"an empty folder", [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
	    {"a folder with files", [](const std::string &path) { WriteFile(path + "/f", "there\n"); }},
	    {"a link to nowhere", [](const std::string &path) { ASSERT_EQ(symlink("/srv/nowhere", path.c_str()), 0); }},
	};
	for (bool folder : {false, true}) {
		for (const Taken &taken : takens) {
			SCOPED_TRACE(std::string(folder ? "folder to " : "file to ") + taken.what);
			ASSERT_EQ(system(("rm -rf " + kDir + " /srv/nowhere").c_str()), 0);
			const std::string from = kDir + "/from", to = kDir + "/to";
			WriteFile(folder ? from + "/inside" : from, "moved\n");
			if (taken.make != nullptr)
				taken.make(to);
			const struct stat moving = StatOf(from);
			struct stat there{};
			const bool was_taken = lstat(to.c_str(), &there) == 0;
			EXPECT_EQ(MoveOn(GetParam(), from, to), was_taken ? EEXIST : 0);
			EXPECT_TRUE(SameFile(StatOf(was_taken ? from : to), moving));
			if (was_taken)
				EXPECT_TRUE(SameFile(StatOf(to), there));
			else
				EXPECT_FALSE(FileExists(from));
			EXPECT_FALSE(FileExists("/srv/nowhere"));
		}
	}
}

// A folder goes in where only root may write, and in a sticky folder others write in
// (nobody else can remove root's empty folder there); where others may write without
// the sticky bit it is refused (EPERM) and nothing changes.
TEST_P(FreeNameOnOldKernel, FolderMovesOnlyWhereNobodyElseCanSwapTheName) {
	for (mode_t mode : {mode_t{0755}, mode_t{01777}, mode_t{0777}, mode_t{0775}}) {
		SCOPED_TRACE(mode);
		ASSERT_EQ(system(("rm -rf " + kDir).c_str()), 0);
		WriteFile(kDir + "/from/inside", "moved\n");
		ASSERT_EQ(chown(kDir.c_str(), 0, 100), 0);
		ASSERT_EQ(chmod(kDir.c_str(), mode), 0);
		const bool safe = (mode & 022) == 0 || (mode & S_ISVTX) != 0;
		EXPECT_EQ(MoveOn(GetParam(), kDir + "/from", kDir + "/to"), safe ? 0 : EPERM);
		EXPECT_EQ(FileExists(kDir + "/to/inside"), safe);
		EXPECT_EQ(FileExists(kDir + "/from/inside"), !safe);
	}
}

// A change killed before its home folder move: the next recovery moves the folder,
// never over a folder that stands at the new name meanwhile.
TEST_P(FreeNameOnOldKernel, LeftFolderMoveIsFinishedNeverOverAnother) {
	const std::string alice = "/var/services/homes/alice", amy = "/var/services/homes/amy";
	for (bool taken : {false, true}) {
		SCOPED_TRACE(taken ? "amy's folder there" : "amy's name free");
		ASSERT_EQ(system("rm -rf /var/services/homes /srv/list"), 0);
		WriteFile(alice + "/notes.txt", "alice\n");
		WriteFile("/srv/list", "alice\n");
		const pid_t child = fork();
		if (child == 0) {
			kora::set_replace_hook([](const char *target) {
				if (std::strcmp(target, "/var/services/homes/amy") == 0)
					raise(SIGKILL);  // the files are in, the folder not yet
			});
			kora::FileChange change;
			kora::AtomicFile list;
			const bool made = change.begin({}, {"/srv/list"}).ok() &&
			                  list.open("/srv/list", kora::FileAttributes::process_owned(0644)).ok() &&
			                  list.write("amy\n", 4).ok() && list.finish().ok() && change.add(list).ok() &&
			                  change.add_folder_move(alice, amy).ok();
			if (made)
				(void)change.commit();
			_exit(made ? 0 : 1);
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		ASSERT_TRUE(WIFSIGNALED(status)) << "the change was not killed at its folder move";
		ASSERT_EQ(ReadFile("/srv/list"), "amy\n");
		if (taken)
			WriteFile(amy + "/mine.txt", "amy's\n");
		EXPECT_EQ(RunOnOldKernel(GetParam(), [] { return kora::recover_file_change().ok() ? 0 : 1; }), 0);
		EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
		EXPECT_EQ(ReadFile(taken ? alice + "/notes.txt" : amy + "/notes.txt"), "alice\n");
		EXPECT_EQ(FileExists(alice), taken);
		if (taken) {
			EXPECT_EQ(ReadFile(amy + "/mine.txt"), "amy's\n");
			EXPECT_TRUE(SyslogContains("home folder /var/services/homes/amy exists"));
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Kernels, FreeNameOnOldKernel, testing::ValuesIn(kRenameKernels),
                         [](const auto &case_info) { return std::string(OldKernelName(case_info.param)); });

// Without getrandom the bytes come from /dev/urandom: two draws differ.
TEST(RandomBytesWithoutGetrandom, ComeFromTheKernelsRandomDevice) {
	EXPECT_EQ(RunOnOldKernel(OldKernel::kNoGetrandom, [] {
		          unsigned char first[32], second[32];
		          if (!kora::random_bytes(first, sizeof first).ok() || !kora::random_bytes(second, sizeof second).ok())
			          return 1;
		          return std::memcmp(first, second, sizeof first) != 0 ? 0 : 2;
	          }),
	          0);
}

// /dev/urandom that is not the kernel's random device (a file, a link, the zero
// device) gives nothing: KLIB_ERR_SYSTEM, logged, never bytes anyone could foresee.
TEST(RandomBytesWithoutGetrandom, OnlyTheKernelsRandomDeviceServes) {
	struct Case {
		const char *what;
		const char *make;  // a shell command
	};
	const Case cases[] = {
	    {"a file", "printf 0123456789abcdef0123456789abcdef > /dev/urandom"},
	    {"a link to the random device", "ln -s /dev/random /dev/urandom"},
	    {"the zero device", "touch /dev/urandom && mount --bind /dev/zero /dev/urandom"},
	};
	ASSERT_EQ(system("mv /dev/urandom /dev/urandom.kept"), 0);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(system(("umount /dev/urandom 2>/dev/null; rm -f /dev/urandom && " + std::string(c.make)).c_str()), 0);
		EXPECT_EQ(RunOnOldKernel(OldKernel::kNoGetrandom, [] {
			          unsigned char bytes[16];
			          const kora::Status st = kora::random_bytes(bytes, sizeof bytes);
			          return st.ok() ? 1 : st.code() == KLIB_ERR_SYSTEM ? 0 : 2;
		          }),
		          0);
	}
	EXPECT_TRUE(SyslogContains("read random bytes from /dev/urandom"));
	ASSERT_EQ(system("umount /dev/urandom; rm -f /dev/urandom && mv /dev/urandom.kept /dev/urandom"), 0);
}

// A kernel without statx, with /proc as it is (its fdinfo names the mount from 3.15)
// or without /proc (an older kernel's fdinfo names none; the installation ramdisk may
// mount none): then the file handle names the mount.
struct WithoutStatx {
	const char *name;
	bool proc_hidden;
};
const WithoutStatx kWithoutStatx[] = {{"fdinfo", false}, {"file handle", true}};

// /proc hidden by an empty tmpfs over it, in this mount namespace (another would
// number its mounts anew) and only while the ids are read.
bool HideProc() { return mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") == 0; }

// The mount id of each path as this kernel's statx gives it and as a kernel without
// statx does: the same ids, one for the folder and for a file of one mount, another
// for a tmpfs mounted inside it and another again for a bind mount of that same
// folder (one device number, so that number cannot tell it). The folder is a tmpfs,
// a file system that makes file handles, as a data volume's does.
TEST(MountIdWithoutStatx, TellsEveryMountAsStatxDoes) {
	const std::string base = "/srv/mounts", disk = base + "/disk", bound = base + "/bound";
	ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
	ASSERT_EQ(mount("tmpfs", base.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
	WriteFile(base + "/file", "on the volume\n");
	ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(bound.c_str(), 0755), 0);
	ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0) << strerror(errno);
	ASSERT_EQ(mount(base.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
	ASSERT_EQ(StatOf(base).st_dev, StatOf(bound).st_dev);
	const std::string paths[] = {base, base + "/file", disk, bound};
	auto ids = [&paths] {  // each path's id through an O_PATH descriptor, in a pipe
		std::string text;
		for (const std::string &path : paths) {
			kora::UniqueFd fd(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
			uint64_t id = 0;
			text += fd && kora::mount_id_of(fd.get(), &id) ? std::to_string(id) + " " : "none ";
		}
		return text;
	};
	const std::string here = ids();
	for (const WithoutStatx &c : kWithoutStatx) {
		SCOPED_TRACE(c.name);
		int out[2];
		ASSERT_EQ(pipe(out), 0);
		EXPECT_EQ(RunOnOldKernel(OldKernel::kNoStatx, [&] {
			          if (c.proc_hidden && (!HideProc() || access("/proc/self/fdinfo", F_OK) == 0))
				          return 2;
			          std::string text = ids();
			          if (c.proc_hidden && umount("/proc") != 0)
				          return 3;
			          return write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
		          }),
		          0);
		close(out[1]);
		char old[256] = {};
		ssize_t n = read(out[0], old, sizeof(old) - 1);
		close(out[0]);
		ASSERT_GT(n, 0);
		EXPECT_EQ(std::string(old, static_cast<size_t>(n)), here);
	}
	std::istringstream words(here);
	std::string folder, file, tmpfs, bind;
	words >> folder >> file >> tmpfs >> bind;
	EXPECT_NE(folder, "none");
	EXPECT_EQ(file, folder);
	EXPECT_NE(tmpfs, folder);
	EXPECT_NE(bind, folder);
	EXPECT_NE(bind, tmpfs);
	ASSERT_EQ(umount(bound.c_str()), 0);
	ASSERT_EQ(umount(disk.c_str()), 0);
	ASSERT_EQ(umount(base.c_str()), 0);
}

}  // namespace
