// Tests of the number reader and of signalling the system daemon through its pid
// file, with a real stand-in daemon (a forked child).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kora/error.h"
#include "kora/proc.h"
#include "proc/proc_internal.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

TEST(ProcReadUnsigned, ReadsOneNumberOrZero) {
	struct Case {
		const char *content;
		int expected;
	};
	const Case cases[] = {
	    {"123\n", 123},         {"7", 7},          {"  42 trailing\n", 42},
	    {"0\n", 0},             {"abc", 0},        {"", 0},
	    {"\n\n", 0},            {"12abc", 12},     {"4294967295\n", -1},
	    {"-1\n", -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "content '" << c.content << "'");
		WriteFile("/tmp/number", c.content);
		EXPECT_EQ(KLIBIFileReadUnsigned("/tmp/number"), c.expected);
	}
}

TEST(ProcReadUnsigned, NullPathOrUnopenableFileGivesMinusOneWithoutCode) {
	KLIBErrorSetCode(0x7700);
	EXPECT_EQ(KLIBIFileReadUnsigned(nullptr), -1);
	EXPECT_EQ(KLIBIFileReadUnsigned("/no/such/file"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x7700);
}

// The internal functions that the other areas call keep the errno of what failed
// and leave the error state to their caller.
TEST(ProcInternal, FailuresKeepTheirErrnoAndRecordNothing) {
	KLIBErrorSetCode(0x7700);
	int value = 0;
	kora::Status st = kora::proc::read_unsigned("/no/such/file", &value);
	EXPECT_EQ(st.code(), KLIB_ERR_OPEN);
	EXPECT_EQ(st.sys_errno(), ENOENT);
	EXPECT_EQ(value, -1);
	WriteFile("/var/run/vexd.pid", "4194000\n");  // no such process
	st = kora::proc::signal_vexd(47);
	EXPECT_EQ(st.code(), KLIB_ERR_SYSTEM);
	EXPECT_EQ(st.sys_errno(), ESRCH);
	EXPECT_EQ(KLIBErrorGet(), 0x7700);
}

// A stand-in daemon: a forked child with a handler for `signo` (whose default
// action would end it). It reports 1 when the signal arrived, 0 when it was told
// to stop (by SIGUSR1) without having received it.
class StandIn {
 public:
	explicit StandIn(int signo) {
		sigset_t block;
		sigemptyset(&block);
		sigaddset(&block, signo);
		sigaddset(&block, SIGUSR1);
		sigprocmask(SIG_BLOCK, &block, &old_mask_);  // no signal lost before the handler
		pid_ = fork();
		if (pid_ == 0)
			Run(signo);
	}
	~StandIn() {
		if (pid_ > 0)
			Finish();
		sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
	}
	pid_t pid() const { return pid_; }
	// Tells it to stop; true when it had received the signal.
	bool Finish() {
		kill(pid_, SIGUSR1);
		int status = 0;
		while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
		}
		pid_ = -1;
		return WIFEXITED(status) && WEXITSTATUS(status) == 1;
	}

 private:
	static volatile sig_atomic_t received_;
	static volatile sig_atomic_t stop_;
	[[noreturn]] static void Run(int signo) {
		struct sigaction on = {};
		on.sa_handler = [](int) { received_ = 1; };
		sigemptyset(&on.sa_mask);
		sigaction(signo, &on, nullptr);
		on.sa_handler = [](int) { stop_ = 1; };
		sigaction(SIGUSR1, &on, nullptr);
		sigset_t open;
		sigemptyset(&open);
		while (!stop_)
			sigsuspend(&open);
		// When both arrived before the first sigsuspend, the stop request may be
		// handled first and the other one still be pending.
		sigset_t pending;
		sigpending(&pending);
		_exit(received_ || sigismember(&pending, signo) == 1 ? 1 : 0);
	}
	pid_t pid_ = -1;
	sigset_t old_mask_{};
};
volatile sig_atomic_t StandIn::received_ = 0;
volatile sig_atomic_t StandIn::stop_ = 0;

TEST(ProcVexdSignal, SignalsTheProcessInThePidFile) {
	StandIn daemon(47);
	WriteFile("/var/run/vexd.pid", std::to_string(daemon.pid()) + "\n");
	EXPECT_EQ(KORAVexdSignal(47), 0);
	EXPECT_TRUE(daemon.Finish());
}

TEST(ProcVexdSignal, PidFileWithoutAProcessIdSignalsNobody) {
	// 0 and the values that read back as negative would make kill signal a
	// process group or every process: none of them may reach the stand-in (or
	// this test, which blocks the signal while the stand-in exists).
	const char *contents[] = {nullptr, "", "\n", "0\n", "abc\n", "-1\n", "4294967295\n",
	                          "4294967294\n"};
	for (const char *content : contents) {
		SCOPED_TRACE(content == nullptr ? "(missing)" : content);
		StandIn daemon(47);
		unlink("/var/run/vexd.pid");
		if (content != nullptr)
			WriteFile("/var/run/vexd.pid", content);
		KLIBErrorSetCode(0x7700);
		EXPECT_EQ(KORAVexdSignal(47), 0);
		EXPECT_EQ(KLIBErrorGet(), 0x7700);
		EXPECT_FALSE(daemon.Finish());
		sigset_t pending;
		sigpending(&pending);
		EXPECT_EQ(sigismember(&pending, 47), 0);
	}
}

TEST(ProcVexdSignal, KillFailureGivesMinusOne) {
	// A pid of no process in this sandbox's pid namespace.
	WriteFile("/var/run/vexd.pid", "4194000\n");
	KLIBErrorSetCode(0x7700);
	EXPECT_EQ(KORAVexdSignal(47), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x7700);
	// An invalid signal number fails the same way.
	StandIn daemon(47);
	WriteFile("/var/run/vexd.pid", std::to_string(daemon.pid()) + "\n");
	EXPECT_EQ(KORAVexdSignal(1000), -1);
	EXPECT_FALSE(daemon.Finish());
}

}  // namespace
