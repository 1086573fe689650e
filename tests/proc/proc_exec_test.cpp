// Tests of the process runner with a real child (the probe program): exit status,
// the clean detached start, argument lists, SIGCHLD settings of the caller, a
// child killed by a signal, interrupted waits and the caller's stdio buffers.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/lock.h"
#include "kora/proc.h"
#include "proc/proc_internal.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

constexpr char kProbe[] = KORA_PROC_PROBE;
constexpr int kSentinel = 0x7700;  // an error code no runner path stores

void SetAction(const std::string &action) { WriteFile("/tmp/probe.action", action + "\n"); }

// The probe's report as "key=value" lines.
std::string Report() { return ReadFile("/tmp/probe.report"); }
bool ReportHas(const std::string &line) {
	return Report().find(line + "\n") != std::string::npos;
}

TEST(ProcExec, ReturnsTheProgramsExitStatus) {
	const int statuses[] = {0, 1, 3, 127, 254, 255};
	for (int status : statuses) {
		SCOPED_TRACE(status);
		SetAction("exit " + std::to_string(status));
		KLIBErrorSetCode(kSentinel);
		EXPECT_EQ(KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr), status);
		EXPECT_EQ(KLIBErrorGet(), kSentinel);
	}
}

TEST(ProcExec, ProgramThatCannotBeExecutedGives255WithoutCode) {
	WriteFile("/tmp/not-executable", "#!/bin/sh\nexit 0\n", 0644);
	mkdir("/tmp/a-directory", 0755);
	const char *paths[] = {"/no/such/program", "/tmp/not-executable", "/tmp/a-directory", ""};
	for (const char *path : paths) {
		SCOPED_TRACE(path);
		KLIBErrorSetCode(kSentinel);
		EXPECT_EQ(KLIBProcExec(path, "x", nullptr, nullptr, nullptr), 255);
		EXPECT_EQ(KLIBErrorGet(), kSentinel);
	}
}

TEST(ProcExec, ArgumentListEndsAtTheFirstNull) {
	struct Case {
		const char *a1, *a2, *a3, *a4;
		std::vector<std::string> expected;
	};
	const Case cases[] = {
	    {nullptr, nullptr, nullptr, nullptr, {}},
	    {"a", nullptr, "c", nullptr, {"a"}},
	    {"a", "b", nullptr, "d", {"a", "b"}},
	    {"a", "b", "c", "d", {"a", "b", "c", "d"}},
	    {"with space", "$(touch /tmp/injected)", ";", "'\"", {"with space", "$(touch /tmp/injected)", ";", "'\""}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.expected.size());
		ASSERT_EQ(KLIBProcExec(kProbe, c.a1, c.a2, c.a3, c.a4), 0);
		std::string expected = "argc=" + std::to_string(c.expected.size() + 1) + "\n" +
		                       "argv0=" + kProbe + "\n";
		for (size_t i = 0; i < c.expected.size(); ++i)
			expected += "argv" + std::to_string(i + 1) + "=" + c.expected[i] + "\n";
		EXPECT_EQ(Report().substr(0, expected.size()), expected);
	}
	EXPECT_FALSE(FileExists("/tmp/injected"));
}

TEST(ProcExec, ProgramStartsDetachedAndCleanWhileCallerKeepsItsLocks) {
	ASSERT_EQ(ErrKLIBFileLock(0x806, 0), 0);
	ASSERT_EQ(ErrKLIBFileLock(0x35, 0), 0);
	ASSERT_EQ(setenv("KORA_CALLER_VALUE", "1", 1), 0);
	ASSERT_EQ(chdir("/etc"), 0);
	ASSERT_EQ(KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr), 0);
	const std::string report = Report();
	EXPECT_TRUE(ReportHas("env=0")) << report;
	EXPECT_TRUE(ReportHas("cwd=/")) << report;
	EXPECT_TRUE(ReportHas("session_leader=1")) << report;
	EXPECT_TRUE(ReportHas("fd0=/dev/null")) << report;
	EXPECT_TRUE(ReportHas("fd1=/dev/null")) << report;
	EXPECT_TRUE(ReportHas("fd2=/dev/null")) << report;
	EXPECT_EQ(report.find("/tmp/lock/"), std::string::npos) << report;
	// The caller is unchanged: environment, directory, locks.
	EXPECT_STREQ(getenv("KORA_CALLER_VALUE"), "1");
	char cwd[256];
	EXPECT_STREQ(getcwd(cwd, sizeof(cwd)), "/etc");
	EXPECT_EQ(RunInChild([] {
		          KLIBFileLockCloseAll();
		          return ErrKLIBFileLock(0x805, 0) == -1 ? 0 : 1;
	          }),
	          0)
	    << "a shared request must still meet the caller's exclusive lock";
	EXPECT_EQ(KLIBFileUnlock(LOCK_KORAINFO | LOCK_PW | LOCK_GR), 0);
}

TEST(ProcExec, StandardStreamsGoToDevNullAlsoWhenTheCallerHasThemClosed) {
	// /dev/null then opens as descriptor 0 and must stay open for the program.
	const int fds_to_close[] = {0, 1, 2};
	for (int n = 1; n <= 3; ++n) {
		SCOPED_TRACE(n);
		std::remove("/tmp/probe.report");
		int status = RunInChild([n, &fds_to_close] {
			for (int i = 0; i < n; ++i)
				close(fds_to_close[i]);
			return KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr);
		});
		EXPECT_EQ(status, 0);
		EXPECT_TRUE(ReportHas("fd0=/dev/null")) << Report();
		EXPECT_TRUE(ReportHas("fd1=/dev/null")) << Report();
		EXPECT_TRUE(ReportHas("fd2=/dev/null")) << Report();
	}
}

TEST(ProcExec, CallerWhoseChildStatusIsDiscardedStillGetsIt) {
	struct Case {
		const char *what;
		void (*handler)(int);
		int flags;
	};
	const Case cases[] = {
	    {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
	    {"SIG_IGN", SIG_IGN, 0},
	    {"SIG_IGN with SA_NOCLDWAIT", SIG_IGN, SA_NOCLDWAIT},
	};
	SetAction("exit 3");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		struct sigaction set = {};
		set.sa_handler = c.handler;
		set.sa_flags = c.flags;
		sigemptyset(&set.sa_mask);
		ASSERT_EQ(sigaction(SIGCHLD, &set, nullptr), 0);
		EXPECT_EQ(KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr), 3);
		struct sigaction after = {};
		ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
		EXPECT_EQ(after.sa_handler, c.handler);
		EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags & SA_NOCLDWAIT);
	}
}

volatile sig_atomic_t g_reaped_elsewhere = 0;
void ReapAnyChild(int) {
	// A caller's handler that collects every child: it must not get ours first.
	while (waitpid(-1, nullptr, WNOHANG) > 0)
		g_reaped_elsewhere = g_reaped_elsewhere + 1;
}

TEST(ProcExec, CallersReapingHandlerDoesNotStealTheStatus) {
	struct sigaction set = {};
	set.sa_handler = ReapAnyChild;
	sigemptyset(&set.sa_mask);
	ASSERT_EQ(sigaction(SIGCHLD, &set, nullptr), 0);
	SetAction("sleep 100 7");
	EXPECT_EQ(KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr), 7);
	EXPECT_EQ(g_reaped_elsewhere, 0);
	sigset_t mask;
	ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &mask), 0);
	EXPECT_EQ(sigismember(&mask, SIGCHLD), 0) << "the caller's mask is restored";
}

TEST(ProcExec, ProgramKilledBySignalGivesMinusOneWith2A00) {
	SetAction("kill");
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x2A00);
}

volatile sig_atomic_t g_alarms = 0;
void CountAlarm(int) { g_alarms = g_alarms + 1; }

TEST(ProcExec, WaitInterruptedBySignalIsRetried) {
	struct sigaction set = {};
	set.sa_handler = CountAlarm;  // no SA_RESTART: waitpid returns EINTR
	sigemptyset(&set.sa_mask);
	ASSERT_EQ(sigaction(SIGALRM, &set, nullptr), 0);
	struct itimerval every_20ms = {{0, 20000}, {0, 20000}};
	ASSERT_EQ(setitimer(ITIMER_REAL, &every_20ms, nullptr), 0);
	SetAction("sleep 300 9");
	const int result = KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr);
	struct itimerval off = {};
	setitimer(ITIMER_REAL, &off, nullptr);
	EXPECT_EQ(result, 9);
	EXPECT_GT(g_alarms, 0);
}

TEST(ProcExec, ChildNeverFlushesTheCallersStdioBuffers) {
	// With exit() instead of _exit() a child whose exec fails would write the
	// caller's pending text a second time.
	int status = RunInChild([] {
		FILE *out = fopen("/tmp/caller.out", "w");
		if (out == nullptr || setvbuf(out, nullptr, _IOFBF, 4096) != 0)
			return 10;
		fputs("pending;", out);
		if (KLIBProcExec("/no/such/program", nullptr, nullptr, nullptr, nullptr) != 255)
			return 11;
		if (KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr) != 0)
			return 12;
		fputs("done", out);
		return fclose(out) == 0 ? 0 : 13;
	});
	EXPECT_EQ(status, 0);
	EXPECT_EQ(ReadFile("/tmp/caller.out"), "pending;done");
}

// In a child: becomes an unprivileged caller with a process limit of zero, which
// cannot fork. 0, or 77 / 78 when privileges or the limit cannot be dropped here.
int MakeForkImpossible() {
	if (setgid(65534) != 0 || setuid(65534) != 0)
		return 77;
	struct rlimit none = {0, 0};
	if (setrlimit(RLIMIT_NPROC, &none) != 0)
		return 78;
	return 0;
}

TEST(ProcExec, ChildThatCannotBeCreatedGivesMinusOneWith2A00) {
	int status = RunInChild([] {
		if (int skip = MakeForkImpossible(); skip != 0)
			return skip;
		KLIBErrorSetCode(0);
		if (KLIBProcExec(kProbe, nullptr, nullptr, nullptr, nullptr) != -1)
			return 1;
		return KLIBErrorGet() == 0x2A00 ? 0 : 2;
	});
	if (status == 77 || status == 78)
		GTEST_SKIP() << "cannot drop privileges in this sandbox";
	EXPECT_EQ(status, 0);
}

TEST(ProcExec, InternalRunnerKeepsTheForksErrnoAndRecordsNothing) {
	int status = RunInChild([] {
		if (int skip = MakeForkImpossible(); skip != 0)
			return skip;
		KLIBErrorSetCode(kSentinel);
		int exit_status = 0;
		kora::Status st = kora::proc::run_program(kProbe, nullptr, nullptr, nullptr, nullptr, &exit_status);
		if (st.code() != 0x2A00 || exit_status != -1)
			return 1;
		if (st.sys_errno() != EAGAIN)
			return 2;
		return KLIBErrorGet() == kSentinel ? 0 : 3;
	});
	if (status == 77 || status == 78)
		GTEST_SKIP() << "cannot drop privileges in this sandbox";
	EXPECT_EQ(status, 0);
}

}  // namespace
