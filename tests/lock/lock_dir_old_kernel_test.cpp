// /tmp/lock on a kernel before 3.15 (renameat2 missing) or a file system without its
// flags (renameat2 refusing them): missing, or planted by another user (uid 65534) as
// a directory, a link, a FIFO, a file or a socket, it is made root's own directory
// all the same, without following the plant, and the first request succeeds. Each
// case runs in a child whose system calls answer as on such a system.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kora/error.h"
#include "kora/lock.h"
#include "support/appliance.hpp"
#include "support/old_kernel.hpp"

using namespace kora::test;

namespace {

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const char *path) {
	struct stat st{};
	return lstat(path, &st) == 0 ? st.st_mode : 0;
}

bool GiveToNobody(const char *path) { return lchown(path, kNobody, kNobody) == 0; }

bool PlantSocket() {
	const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/lock");
	const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
	if (fd >= 0)
		close(fd);
	return bound && GiveToNobody("/tmp/lock");
}

struct PlantCase {
	const char *what;
	bool (*plant)();     // made as root, then given to uid 65534
	const char *logged;  // nullptr: nothing to log
	int left_aside;      // entries "/tmp/lock.*" left
	const char *kept = nullptr;  // a shell test of what stays aside
};

const PlantCase kPlants[] = {
    {"nothing", [] { return true; }, nullptr, 0},
    {"an empty directory", [] { return mkdir("/tmp/lock", 0755) == 0 && chmod("/tmp/lock", 0755) == 0 && GiveToNobody("/tmp/lock"); },
     "/tmp/lock: root's directory replaced a directory of uid 65534, mode 0755", 0},
    {"a directory holding a file", [] {
	     WriteFile("/tmp/lock/mine", "his\n", 0644);
	     return GiveToNobody("/tmp/lock/mine") && GiveToNobody("/tmp/lock");
     },
     ", where it stays", 1, "test \"$(cat /tmp/lock.*/lock/mine)\" = his"},
    {"a link to /etc", [] { return symlink("/etc", "/tmp/lock") == 0 && GiveToNobody("/tmp/lock"); },
     "/tmp/lock was a symbolic link of uid 65534", 0},
    {"a FIFO", [] { return mkfifo("/tmp/lock", 0666) == 0 && GiveToNobody("/tmp/lock"); },
     "/tmp/lock was a FIFO of uid 65534", 0},
    {"a file", [] {
	     WriteFile("/tmp/lock", "x", 0666);
	     return GiveToNobody("/tmp/lock");
     },
     "/tmp/lock was a file of uid 65534", 0},
    {"a socket", PlantSocket, "/tmp/lock was a socket of uid 65534", 0},
};

// The check and a first request, as root's process on the old system: 0, or 1 when
// the check failed, 2 when the request did.
int CheckAndTakeALock() {
	if (KLIBFileLockCheckDir() != 0)
		return 1;
	if (ErrKLIBFileLock(KLIB_LOCK_REQ_PW_EX, 0) != 0)
		return 2;
	return KLIBFileUnlock(LOCK_PW) == 0 ? 0 : 3;
}

class LockDirOnOldKernel : public testing::TestWithParam<OldKernel> {};

TEST_P(LockDirOnOldKernel, MissingOrPlantedDirectoryIsMadeRootsOwn) {
	const mode_t etc_mode = ModeOf("/etc");
	for (const PlantCase &c : kPlants) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(system("rm -rf /tmp/lock /tmp/lock.*"), 0);
		ASSERT_TRUE(c.plant());
		EXPECT_EQ(RunOnOldKernel(GetParam(), CheckAndTakeALock), 0) << ReadFile("/sandbox/syslog");
		EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
		struct stat dir{};
		ASSERT_EQ(lstat("/tmp/lock", &dir), 0);
		EXPECT_EQ(dir.st_uid, 0u);
		EXPECT_EQ(ModeOf("/tmp/lock/lock_pw"), S_IFREG | 0600);
		EXPECT_EQ(ModeOf("/tmp/lock/lock_hotswap"), S_IFREG | 0600);
		EXPECT_EQ(system(("test $(ls -d /tmp/lock.* 2>/dev/null | wc -l) = " + std::to_string(c.left_aside)).c_str()),
		          0);
		if (c.logged != nullptr) {
			EXPECT_TRUE(SyslogContains(c.logged)) << c.logged;
		}
		if (c.kept != nullptr) {
			EXPECT_EQ(system(c.kept), 0) << c.kept;  // the user's file stays his
		}
	}
	// Nothing was made or changed through the link.
	EXPECT_FALSE(FileExists("/etc/lock_pw"));
	EXPECT_EQ(ModeOf("/etc"), etc_mode);
}

INSTANTIATE_TEST_SUITE_P(Kernels, LockDirOnOldKernel,
                         testing::Values(OldKernel::kNoRenameat2, OldKernel::kRenameFlagsRefused),
                         [](const auto &case_info) { return std::string(OldKernelName(case_info.param)); });

}  // namespace
