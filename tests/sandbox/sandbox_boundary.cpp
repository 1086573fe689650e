// sandbox_boundary.cpp - the sandbox's user namespace and system call filter
// (sandbox_boundary.hpp).
#include "sandbox/sandbox_boundary.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kora::sandbox {

namespace {

// Every id to itself: root inside is uid 0 on every file, as on the appliance.
constexpr const char *kIdentityMap = "0 0 4294967295\n";

bool write_map(pid_t pid, const char *file) {
	std::string path = "/proc/" + std::to_string(pid) + "/" + file;
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	size_t len = strlen(kIdentityMap);
	bool ok = write(fd, kIdentityMap, len) == static_cast<ssize_t>(len);
	int err = errno;
	close(fd);
	errno = err;
	return ok;
}

int open_namespace(pid_t pid, const char *name) {
	std::string path = "/proc/" + std::to_string(pid) + "/ns/" + name;
	return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

// A helper process makes the namespaces (a process that unshares a user namespace
// loses its host privileges itself); this process, still privileged, writes its
// id maps and keeps descriptors of both.
int prepare_user_namespace() {
	int ready[2], done[2];
	if (pipe2(ready, O_CLOEXEC) != 0)
		return -1;
	if (pipe2(done, O_CLOEXEC) != 0) {
		close(ready[0]);
		close(ready[1]);
		return -1;
	}
	pid_t helper = fork();
	if (helper == 0) {
		close(ready[0]);
		close(done[1]);  // so that the read below ends when the caller closes its end
		// Its pid as /proc shows it: the caller's /proc is still the host's, whose
		// numbers differ from those of the sandbox's pid namespace.
		char self[32] = {};
		pid_t seen = 0;
		if (readlink("/proc/self", self, sizeof(self) - 1) > 0 &&
		    unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0)
			seen = static_cast<pid_t>(atoi(self));
		(void)!write(ready[1], &seen, sizeof(seen));
		char byte;
		(void)!read(done[0], &byte, 1);  // stays until its namespaces are held
		_exit(0);
	}
	close(ready[1]);
	close(done[0]);
	pid_t seen = 0;
	int user = -1, err = EPERM;
	if (helper > 0 && read(ready[0], &seen, sizeof(seen)) == sizeof(seen) && seen > 0 &&
	    write_map(seen, "uid_map") && write_map(seen, "gid_map")) {
		user = open_namespace(seen, "user");
		int net = open_namespace(seen, "net");
		if (user < 0 || net < 0 || setns(net, CLONE_NEWNET) != 0) {
			err = errno;
			if (user >= 0)
				close(user);
			user = -1;
		}
		if (net >= 0)
			close(net);
	} else {
		err = helper < 0 ? errno : EPERM;
	}
	close(ready[0]);
	close(done[1]);
	if (helper > 0)
		waitpid(helper, nullptr, 0);
	if (user < 0)
		errno = err;
	return user;
}

bool enter_user_namespace(int user_ns) {
	int rc = setns(user_ns, CLONE_NEWUSER);
	int err = errno;
	close(user_ns);
	if (rc != 0) {
		errno = err;
		return false;
	}
	return unshare(CLONE_NEWNS | CLONE_NEWUTS | CLONE_NEWIPC) == 0;
}

namespace {

// A filter program with forward jumps to named ends.
class FilterProgram {
 public:
	void load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
	// If the loaded word `test`s `k`, go to the end `target`; else go on.
	void jump_if(uint16_t test, uint32_t k, int target) {
		jumps_.push_back({code_.size(), target});
		code_.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, k, 0, 0));
	}
	void ret(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
	void raw(sock_filter instruction) { code_.push_back(instruction); }
	// Marks where the end `target` begins (its instructions follow).
	void end(int target) { ends_.push_back({target, code_.size()}); }

	std::vector<sock_filter> finish() {
		for (const auto &[at, target] : jumps_)
			for (const auto &[name, where] : ends_)
				if (name == target)
					code_[at].jt = static_cast<uint8_t>(where - at - 1);
		return code_;
	}

 private:
	std::vector<sock_filter> code_;
	std::vector<std::pair<size_t, int>> jumps_;
	std::vector<std::pair<int, size_t>> ends_;
};

constexpr uint32_t kArgLow(int n) {  // the low 32 bits of argument n (little endian)
	return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * n);
}

}  // namespace

bool install_syscall_filter() {
#if defined(__x86_64__)
	constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
	constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
	return true;  // no filter where its numbers are not known
#endif
	enum { kRefuse, kNoSys, kCloneFlags, kIoctl };
	FilterProgram f;
	f.load(offsetof(seccomp_data, arch));
	f.raw(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));  // the native convention goes on
	f.ret(SECCOMP_RET_ERRNO | EPERM);                         // any other is refused
	f.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
	f.jump_if(BPF_JGE, 0x40000000, kRefuse);  // the x32 numbers
#endif
	f.jump_if(BPF_JEQ, SYS_syslog, kRefuse);
	// Keyrings are not separated by the user namespace: root inside would own the
	// host root's user keyring.
	f.jump_if(BPF_JEQ, SYS_add_key, kRefuse);
	f.jump_if(BPF_JEQ, SYS_keyctl, kRefuse);
	f.jump_if(BPF_JEQ, SYS_request_key, kRefuse);
	f.jump_if(BPF_JEQ, SYS_clone3, kNoSys);
	f.jump_if(BPF_JEQ, SYS_unshare, kCloneFlags);
	f.jump_if(BPF_JEQ, SYS_clone, kCloneFlags);
	f.jump_if(BPF_JEQ, SYS_ioctl, kIoctl);
	f.ret(SECCOMP_RET_ALLOW);
	f.end(kCloneFlags);
	f.load(kArgLow(0));
	f.jump_if(BPF_JSET, CLONE_NEWCGROUP, kRefuse);
	f.ret(SECCOMP_RET_ALLOW);
	f.end(kIoctl);
	f.load(kArgLow(1));
	f.jump_if(BPF_JEQ, TIOCSTI, kRefuse);
	f.ret(SECCOMP_RET_ALLOW);
	f.end(kRefuse);
	f.ret(SECCOMP_RET_ERRNO | EPERM);
	f.end(kNoSys);
	f.ret(SECCOMP_RET_ERRNO | ENOSYS);
	std::vector<sock_filter> code = f.finish();
	sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
	return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace kora::sandbox
