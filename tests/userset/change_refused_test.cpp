// A change of several files whose move the system refuses (a busy mount point), and
// one that another writer races: the refused change keeps its record with what is
// left, no writer goes on over it, and the next call finishes it once the obstacle
// goes; a writer of the chroot list started during a rename's commit waits for the
// rename's copy and adds to it, losing nothing.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "groupset/group_fixture.hpp"
#include "kora/error.h"
#include "kora/ftp.h"
#include "kora/list.h"
#include "kora/user.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "userset/change_fixture.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

int RenameAlice() { return Call({{"alice", "alice2", nullptr, 1026}}).Set(); }

int SetCarol() { return Call({{"carol", "carol", nullptr, 1028}}).Set(); }

int AddToChrootList(const char *name) {
	StringList list = NewList();
	KLIBSZLIST *items = list.release();
	if (KLIBSzListPush(&items, name) != 0)
		return -1;
	list.reset(items);
	return KORAFTPAddChrootUser(list.get());
}

// ---- A refused move ------------------------------------------------------------------

// A rename onto `path` refused (EBUSY) while this lives, or until Free().
class BusyInPlace {
 public:
	explicit BusyInPlace(std::string path) : path_(std::move(path)) { MakeRenameBusyInPlace(path_); }
	~BusyInPlace() { Free(); }
	void Free() {
		if (!path_.empty())
			Unbind(path_);
		path_.clear();
	}

 private:
	std::string path_;
};

struct Refusal {
	const char *name;
	const char *busy;  // the file whose move is refused
};

class RefusedMove : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedMove, KeepsWhatIsLeftUntilTheNextCallFinishesIt) {
	WriteKillFixture();
	const Readings before = Read();
	BusyInPlace busy(GetParam().busy);
	// The files before the refused one are in: the call fails, and the record keeps
	// the rest for the next call.
	KLIBErrorSetCode(0);
	EXPECT_EQ(RenameAlice(), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x2800);
	EXPECT_TRUE(FileExists(kora::kChangeRecordPath));
	EXPECT_EQ(ShadowLine("alice"), "");
	EXPECT_NE(ShadowLine("alice2"), "");
	EXPECT_TRUE(HasLine(kChroot, "alice")) << "not moved yet";
	// While the obstacle stays, no writer of those files goes on over the half change.
	EXPECT_EQ(SetCarol(), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0400);
	EXPECT_EQ(AddToChrootList("mallory"), -1);
	EXPECT_FALSE(HasLine(kChroot, "mallory"));
	EXPECT_TRUE(FileExists(kora::kChangeRecordPath));
	// Once it goes, the next call finishes the rename and then does its own work.
	busy.Free();
	EXPECT_EQ(SetCarol(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(UserStateOf("alice", "alice2"), "alice2");
	EXPECT_EQ(AddToChrootList("mallory"), 0);
	EXPECT_TRUE(HasLine(kChroot, "alice2") && HasLine(kChroot, "mallory")) << ReadFile(kChroot);
	ExpectWhole(before);
}

// /etc/passwd comes third of the account files (after smbpasswd and shadow); smb.conf
// after all four of them.
const Refusal kRefusals[] = {{"Passwd", "/etc/passwd"}, {"SmbConf", "/usr/kora/etc/smb.conf"}};

INSTANTIATE_TEST_SUITE_P(Busy, RefusedMove, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &refusal) { return std::string(refusal.param.name); });

// A move refused at the very first file leaves nothing half made: the change is
// undone at once, and no record stays to hold up the other writers.
TEST(RefusedFirstMove, UndoesTheChange) {
	WriteKillFixture();
	const Readings before = Read();
	{
		BusyInPlace busy("/usr/kora/etc/private/smbpasswd");
		EXPECT_EQ(RenameAlice(), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x2800);
		EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
		EXPECT_EQ(UserStateOf("alice", "alice2"), "alice");
		EXPECT_EQ(AddToChrootList("mallory"), 0) << std::hex << KLIBErrorGet();
	}
	ExpectWhole(before);
	EXPECT_EQ(RenameAlice(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(UserStateOf("alice", "alice2"), "alice2");
}

// ---- A chroot list writer racing a rename -----------------------------------------------

// The rename is paused just before its n-th replacement while the adder, a process
// of its own, is let go and given a moment to finish.
int g_pause_at = 0;
int g_replacements = 0;
bool g_paused = false;
int g_go_fd = -1;
int g_done_fd = -1;

void PauseForTheAdder(const char *) {
	if (++g_replacements != g_pause_at)
		return;
	g_paused = true;
	(void)!write(g_go_fd, "g", 1);
	struct pollfd done = {g_done_fd, POLLIN, 0};
	(void)poll(&done, 1, 100);  // the adder either ends now or waits for the list's lock
}

struct Pipe {
	int fd[2] = {-1, -1};
	Pipe() { EXPECT_EQ(pipe(fd), 0); }
	~Pipe() { CloseBoth(); }
	void Close(int i) {
		if (fd[i] >= 0)
			close(fd[i]);
		fd[i] = -1;
	}
	void CloseBoth() {
		Close(0);
		Close(1);
	}
};

// Renames alice with an add of mallory to the chroot list started at its n-th
// replacement. False when the rename ended before it.
bool RaceAt(int n) {
	Pipe go, done;
	pid_t adder = fork();
	if (adder == 0) {
		signal(SIGPIPE, SIG_IGN);  // the renamer may have stopped listening
		go.Close(1);
		done.Close(0);
		char byte;
		if (read(go.fd[0], &byte, 1) != 1)
			_exit(3);  // never let go
		const int rc = AddToChrootList("mallory");
		(void)!write(done.fd[1], "d", 1);
		_exit(rc == 0 ? 0 : 1);
	}
	pid_t renamer = fork();
	if (renamer == 0) {
		g_pause_at = n;
		g_go_fd = go.fd[1];
		g_done_fd = done.fd[0];
		kora::set_replace_hook(PauseForTheAdder);
		const int rc = RenameAlice();
		_exit((g_paused ? 2 : 0) | (rc == 0 ? 0 : 1));
	}
	go.CloseBoth();
	done.CloseBoth();
	int renamed = 0, added = 0;
	EXPECT_EQ(waitpid(renamer, &renamed, 0), renamer);
	EXPECT_EQ(waitpid(adder, &added, 0), adder);
	EXPECT_TRUE(WIFEXITED(renamed) && WIFEXITED(added)) << renamed << " " << added;
	EXPECT_EQ(WEXITSTATUS(renamed) & 1, 0) << "the rename failed";
	if ((WEXITSTATUS(renamed) & 2) == 0)
		return false;
	EXPECT_EQ(WEXITSTATUS(added), 0) << "the add failed";
	return true;
}

TEST(ChrootRace, AnAddDuringARenamesCommitIsNotLost) {
	int raced = 0;
	for (int n = 1;; ++n) {
		WriteKillFixture();
		const Readings before = Read();
		if (!RaceAt(n))
			break;
		++raced;
		SCOPED_TRACE("added at replacement " + std::to_string(n));
		EXPECT_EQ(UserStateOf("alice", "alice2"), "alice2");
		EXPECT_TRUE(HasLine(kChroot, "alice2")) << ReadFile(kChroot);
		EXPECT_TRUE(HasLine(kChroot, "mallory")) << ReadFile(kChroot);
		EXPECT_TRUE(HasLine(kChroot, "carol")) << ReadFile(kChroot);
		ExpectWhole(before);
	}
	EXPECT_GE(raced, 8);
}

}  // namespace
