// proc_exec.cpp - runs an external program as a detached, clean child and waits
// for its exit status (service start scripts, file copies).
//
// The child is made ready with async-signal-safe calls only and ends with _exit,
// so the caller's unflushed stdio buffers are never written twice.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/export.hpp"
#include "core/status.hpp"
#include "lock/lock_table.hpp"
#include "proc/proc_internal.hpp"

namespace {

using kora::Status;

constexpr int kExecFailedStatus = 255;
constexpr int kMaxArgs = 4;

// Lifts, for its lifetime, a SIGCHLD setting under which the kernel would discard
// the child's status (SA_NOCLDWAIT, or SIG_IGN, which does the same), and blocks
// SIGCHLD so that a caller's handler cannot reap the child before we do.
class ChildStatusGuard {
 public:
	ChildStatusGuard() {
		sigset_t chld;
		sigemptyset(&chld);
		sigaddset(&chld, SIGCHLD);
		masked_ = sigprocmask(SIG_BLOCK, &chld, &old_mask_) == 0;
		if (sigaction(SIGCHLD, nullptr, &old_action_) != 0)
			return;
		if (old_action_.sa_handler != SIG_IGN && (old_action_.sa_flags & SA_NOCLDWAIT) == 0)
			return;
		struct sigaction keep = old_action_;
		keep.sa_flags &= ~SA_NOCLDWAIT;
		if (keep.sa_handler == SIG_IGN)
			keep.sa_handler = SIG_DFL;  // SIGCHLD's default is to ignore, but keep the status
		changed_ = sigaction(SIGCHLD, &keep, nullptr) == 0;
	}
	~ChildStatusGuard() {
		if (changed_)
			sigaction(SIGCHLD, &old_action_, nullptr);
		if (masked_)
			sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
	}
	ChildStatusGuard(const ChildStatusGuard &) = delete;
	ChildStatusGuard &operator=(const ChildStatusGuard &) = delete;

	// The caller's signal mask, for the child to start the program with.
	const sigset_t &caller_mask() const { return old_mask_; }
	bool masked() const { return masked_; }

 private:
	struct sigaction old_action_ {};
	sigset_t old_mask_{};
	bool masked_ = false;
	bool changed_ = false;
};

// Puts /dev/null on standard input, output and error. Opened without
// close-on-exec: when it lands on 0, 1 or 2 itself it must survive the exec, and
// it is closed only when it is an extra descriptor.
void redirect_std_to_null() {
	int fd = open("/dev/null", O_RDWR);
	if (fd < 0)
		return;
	for (int target = 0; target <= 2; ++target) {
		if (fd != target)
			dup2(fd, target);
	}
	if (fd > 2)
		close(fd);
}

// The child's side: never returns.
[[noreturn]] void run_child(const char *path, char *const argv[], const ChildStatusGuard &guard) {
	redirect_std_to_null();
	(void)kora::forget_inherited_locks();  // the parent keeps its locks
	setsid();
	if (chdir("/") != 0)
		_exit(kExecFailedStatus);
	if (guard.masked())
		sigprocmask(SIG_SETMASK, &guard.caller_mask(), nullptr);
	// An empty environment handed to execve: the same as clearing it, without
	// touching the heap in a forked child.
	char *const empty_env[] = {nullptr};
	execve(path, argv, empty_env);
	_exit(kExecFailedStatus);
}

// Waits for the child, retrying a wait a signal interrupted: *exit_status is the
// exit status, 0 when the status was collected elsewhere. KLIB_ERR_COMMAND with the
// wait's errno, or without one when a signal ended the program.
Status wait_child(pid_t pid, int *exit_status) {
	int status = 0;
	pid_t done;
	do {
		done = waitpid(pid, &status, 0);
	} while (done < 0 && errno == EINTR);
	if (done < 0) {
		if (errno != ECHILD)
			return Status::FromErrno(KLIB_ERR_COMMAND);
		*exit_status = 0;
		return Status::Ok();
	}
	if (!WIFEXITED(status))
		return Status::Fail(KLIB_ERR_COMMAND);  // ended by a signal
	*exit_status = WEXITSTATUS(status);
	return Status::Ok();
}

}  // namespace

namespace kora::proc {

Status run_program(const char *path, const char *arg1, const char *arg2, const char *arg3,
                   const char *arg4, int *exit_status) noexcept {
	*exit_status = -1;
	// argv is built before fork: path as argument 0, then the arguments up to the
	// first NULL.
	const char *args[kMaxArgs] = {arg1, arg2, arg3, arg4};
	char *argv[kMaxArgs + 2] = {};
	argv[0] = const_cast<char *>(path);
	for (int i = 0; i < kMaxArgs && args[i] != nullptr; ++i)
		argv[i + 1] = const_cast<char *>(args[i]);

	ChildStatusGuard guard;
	pid_t pid = fork();
	if (pid == 0)
		run_child(path, argv, guard);
	if (pid < 0)
		return Status::FromErrno(KLIB_ERR_COMMAND);
	Status st = wait_child(pid, exit_status);
	if (!st.ok())
		*exit_status = -1;
	return st;
}

}  // namespace kora::proc

extern "C" {

KORA_EXPORT int KLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2,
                             const char *szArg3, const char *szArg4) {
	int exit_status = -1;
	if (kora::Status st = kora::proc::run_program(szPath, szArg1, szArg2, szArg3, szArg4, &exit_status);
	    !st.ok())
		return KORA_FAIL(st);
	return exit_status;
}

}  // extern "C"
