// old_kernel.cpp - the system call filter that stands in for an older kernel or file
// system (old_kernel.hpp).
#include "support/old_kernel.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace kora::test {

namespace {

constexpr int kFilterMissing = 125;

#if defined(__x86_64__)
sock_filter Load(uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter Return(uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
// Skips the next instruction unless the loaded word equals `value`.
sock_filter IfEqual(uint32_t value) { return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1); }

// The filter's program: calls of another convention or number are allowed untouched.
std::vector<sock_filter> Program(OldKernel kernel) {
	const uint32_t flags_low = offsetof(seccomp_data, args) + 8 * 4;  // renameat2's flags
	std::vector<sock_filter> code = {
	    Load(offsetof(seccomp_data, arch)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
	    Return(SECCOMP_RET_ALLOW),
	    Load(offsetof(seccomp_data, nr)),
	};
	switch (kernel) {
	case OldKernel::kNoRenameat2:
		code.insert(code.end(), {IfEqual(SYS_renameat2), Return(SECCOMP_RET_ERRNO | ENOSYS)});
		break;
	case OldKernel::kRenameFlagsRefused:
		code.insert(code.end(), {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3), Load(flags_low),
		                         BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0), Return(SECCOMP_RET_ERRNO | EINVAL)});
		break;
	case OldKernel::kNoGetrandom:
		code.insert(code.end(), {IfEqual(SYS_getrandom), Return(SECCOMP_RET_ERRNO | ENOSYS)});
		break;
	case OldKernel::kNoStatx:
		code.insert(code.end(), {IfEqual(SYS_statx), Return(SECCOMP_RET_ERRNO | ENOSYS)});
		break;
	}
	code.push_back(Return(SECCOMP_RET_ALLOW));
	return code;
}
#endif

// The errno the raw call gives now (the paths name nothing: an unfiltered call fails
// with ENOENT).
int RenameErrno(unsigned flags) {
	return syscall(SYS_renameat2, AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b", flags) == 0 ? 0 : errno;
}
int GetrandomErrno() {
	unsigned char byte;
	return syscall(SYS_getrandom, &byte, 1, 0) == 1 ? 0 : errno;
}
int StatxErrno() {
	struct statx st {};
	return syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_BASIC_STATS, &st) == 0 ? 0 : errno;
}

bool AnswersAsOld(OldKernel kernel) {
	switch (kernel) {
	case OldKernel::kNoRenameat2:
		return RenameErrno(0) == ENOSYS && RenameErrno(1) == ENOSYS;  // 1: RENAME_NOREPLACE
	case OldKernel::kRenameFlagsRefused:
		return RenameErrno(0) == ENOENT && RenameErrno(1) == EINVAL && RenameErrno(2) == EINVAL;
	case OldKernel::kNoGetrandom:
		return GetrandomErrno() == ENOSYS;
	case OldKernel::kNoStatx:
		return StatxErrno() == ENOSYS;
	}
	return false;
}

}  // namespace

const char *OldKernelName(OldKernel kernel) {
	switch (kernel) {
	case OldKernel::kNoRenameat2: return "Renameat2Missing";
	case OldKernel::kRenameFlagsRefused: return "RenameFlagsRefused";
	case OldKernel::kNoGetrandom: return "GetrandomMissing";
	case OldKernel::kNoStatx: return "StatxMissing";
	}
	return "?";
}

bool InstallOldKernel(OldKernel kernel) {
#if defined(__x86_64__)
	std::vector<sock_filter> code = Program(kernel);
	sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
		std::perror("install the old kernel's system call filter");
		return false;
	}
	if (!AnswersAsOld(kernel)) {
		std::fprintf(stderr, "the system call filter does not answer as %s\n", OldKernelName(kernel));
		return false;
	}
	return true;
#else
	std::fprintf(stderr, "no old kernel's system call filter on this architecture (%s)\n", OldKernelName(kernel));
	return false;
#endif
}

int RunOnOldKernel(OldKernel kernel, const std::function<int()> &body) {
	std::fflush(nullptr);
	const pid_t child = fork();
	if (child < 0)
		return kFilterMissing;
	if (child == 0) {
		const int result = InstallOldKernel(kernel) ? body() : kFilterMissing;
		std::fflush(nullptr);
		_exit(result);
	}
	int status = 0;
	while (waitpid(child, &status, 0) < 0)
		if (errno != EINTR)
			return kFilterMissing;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kora::test
