// change_fixture.cpp - the shared readings and calls of the tests of changes of several files.
#include "userset/change_fixture.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "groupset/group_fixture.hpp"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "userset/userset_fixture.hpp"

namespace kora::test {

namespace {

// Only the forked child in KilledAt sets these, so the parent's copies stay 0; g_seen counts the
// replacements the child has reached so far.
int g_stop_at = 0;
int g_seen = 0;

// Runs as the replace hook before each file replacement. With g_stop_at = 3, the first two calls
// return and the third kills the process, so the third file is never replaced.
void StopAtReplacement(const char *) {
	if (++g_seen == g_stop_at)
		raise(SIGKILL);
}

}  // namespace

// The child resets the counters and installs the hook. The parent accepts only a normal exit or
// SIGKILL, and returns true only for SIGKILL, meaning a kill before the n-th replacement happened.
bool KilledAt(int n, const std::function<int()> &call) {
	pid_t child = fork();
	if (child == 0) {
		g_stop_at = n;
		g_seen = 0;
		kora::set_replace_hook(StopAtReplacement);
		(void)call();
		// The child leaves with _exit instead of returning, so it never goes back into the test
		// runner it inherited through fork.
		_exit(0);
	}
	int status = 0;
	EXPECT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
	return WIFSIGNALED(status);
}

void Locked(int request, const std::function<void()> &body) {
	// If the lock fails, the ASSERT returns from Locked at once, so neither body nor the unlock
	// runs.
	ASSERT_EQ(ErrKLIBFileLock(request, KLIB_LOCK_TIMEOUT), 0) << std::hex << KLIBErrorGet();
	body();
	// The unlock takes the same request with the bits of KLIB_LOCK_OP_MASK cleared.
	EXPECT_EQ(KLIBFileUnlock(request & ~KLIB_LOCK_OP_MASK), 0);
}

namespace {

// Which of the two names the files hold (old: 0, new: 1), each file alone; -1 for
// neither, 2 for both.
int Holds(bool old_there, bool new_there) { return old_there && new_there ? 2 : new_there ? 1 : old_there ? 0 : -1; }

}  // namespace

std::vector<std::string> LeftTemporaryFiles() {
	std::vector<std::string> left;
	const std::pair<const char *, const char *> files[] = {
	    {"/etc", "passwd"}, {"/etc", "shadow"}, {"/etc", "korauser.conf"}, {"/usr/kora/etc/private", "smbpasswd"},
	    {"/etc", "group"}, {"/etc", "group_desc"}, {"/usr/kora/etc", "smb.conf"}, {"/usr/kora/etc", "ftpchroot.conf"},
	    {"/etc", "rsyncd.conf"}, {"/etc", "rsyncd.secrets"}};
	// A leftover is any name beginning with "<base>.kora-tmp." in its folder. For example,
	// "shadow.kora-tmp.x" in /etc matches the pair ("/etc", "shadow").
	for (const auto &[dir, base] : files)
		for (const std::string &name : DirNames(dir))
			if (name.starts_with(std::string(base) + ".kora-tmp."))
				left.push_back(std::string(dir) + "/" + name);
	return left;
}

bool HasLine(const std::string &path, const std::string &line) {
	const std::vector<std::string> lines = Lines(path);
	return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool InList(std::string list, const std::string &name) {
	// Spaces become commas, and both ends get a comma, so only whole entries match. "alice bob"
	// becomes ",alice,bob,", which contains ",bob," but not ",bo,".
	std::replace(list.begin(), list.end(), ' ', ',');
	return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

std::string WriteListOf(const std::string &share) {
	std::string dumped = ServiceReading();
	size_t at = dumped.find("[" + share + "]");
	size_t list = dumped.find("write list = ", at);
	// 13 is the length of "write list = ", so the result is the text after it up to the line's
	// end.
	return dumped.substr(list + 13, dumped.find('\n', list) - list - 13);
}

std::string MembersLine(const std::string &group) {
	std::string line = GroupLine(group);
	// For "staff:x:100:alice,bob" this yields "alice,bob".
	return line.substr(line.rfind(':') + 1);
}

std::string UserStateOf(const std::string &old_name, const std::string &new_name) {
	std::vector<int> holds = {
	    Holds(PasswdLine(old_name) != "", PasswdLine(new_name) != ""),
	    Holds(ShadowLine(old_name) != "", ShadowLine(new_name) != ""),
	    Holds(SmbLine(old_name) != "", SmbLine(new_name) != ""),
	    Holds(AccountLine("/etc/korauser.conf", old_name) != "", AccountLine("/etc/korauser.conf", new_name) != ""),
	    Holds(InList(WriteListOf("music"), old_name), InList(WriteListOf("music"), new_name)),
	    Holds(InList(MembersLine("staff"), old_name), InList(MembersLine("staff"), new_name)),
	    Holds(InList(MembersLine("users"), old_name), InList(MembersLine("users"), new_name)),
	    Holds(HasLine(kChroot, old_name), HasLine(kChroot, new_name)),
	    Holds(IsDir(Home(old_name)), IsDir(Home(new_name))),
	};
	// The passwd reading (index 0) is the reference; every other file must report the same code.
	for (size_t i = 1; i < holds.size(); ++i)
		EXPECT_EQ(holds[i], holds[0]) << "file " << i << " of " << old_name << "/" << new_name;
	EXPECT_TRUE(holds[0] == 0 || holds[0] == 1) << holds[0];
	// After a failed expectation, -1 or 2 still yields old_name.
	return holds[0] == 1 ? new_name : old_name;
}

std::string Field(const std::string &line, size_t i) {
	size_t start = 0;
	for (size_t k = 0; k < i && start != std::string::npos; ++k)
		start = line.find(':', start) == std::string::npos ? std::string::npos : line.find(':', start) + 1;
	return start == std::string::npos ? "" : line.substr(start, line.find(':', start) - start);
}

Readings Read() { return {UserCheckerFindings(), GroupCheckerFindings()}; }

void ExpectWhole(const Readings &before) {
	// Only findings absent from the earlier reading fail, so the fixture's own findings are
	// tolerated.
	EXPECT_EQ(NewFindings(before.users, UserCheckerFindings()), std::vector<std::string>());
	EXPECT_EQ(NewFindings(before.groups, GroupCheckerFindings()), std::vector<std::string>());
	(void)ServiceReading();
	EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>());
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
}

void WriteKillFixture() {
	std::filesystem::remove_all("/var/services/homes");  // the folders of an earlier round
	WriteSetterFixture();
	// This adds a share whose write list names @staff, so a group rename must also rewrite
	// smb.conf.
	WriteFile(kSmbConf, ReadFile(kSmbConf) +
	                        "[docs]\n\tpath = /volume1/docs\n\twrite list = @staff,bob\n\tguest ok = no\n\twriteable = no\n");
}

}  // namespace kora::test
