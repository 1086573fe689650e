// sandbox_boundary.hpp - what keeps a command inside its sandbox, root as it is.
//
// The launcher and the sandbox's init make every mount of the sandbox with the
// host's privileges; then the init enters a user namespace of the sandbox's own
// (every id mapped to itself, so owners and modes are real) together with a new
// mount namespace. The kernel copies the mounts into it locked: no mount made
// before can be removed, moved, or made writable, suid or dev from inside, and
// no capability the command holds reaches beyond the sandbox's own namespaces
// (no device node can be made, no file system but tmpfs, FUSE, proc, sysfs,
// overlay and the like mounted, no host kernel setting changed). The network, UTS
// and IPC namespaces belong to the user namespace, so tests still make veth, tap
// and ifb interfaces. A small system call filter closes what the user namespace
// leaves open. See docs/sandbox.md.
#pragma once

namespace kora::sandbox {

// Makes the sandbox's user namespace and its network namespace (owned by it) and
// moves the calling process into that network namespace only, keeping the host's
// privileges. Returns a descriptor of the user namespace, or -1 with errno.
int prepare_user_namespace();

// Enters the user namespace `user_ns` (closing it) with a new mount, UTS and IPC
// namespace: from here on the mounts are locked. False with errno on failure.
bool enter_user_namespace(int user_ns);

// Installs the filter (inherited by every later process): refuses the kernel log
// (syslog), typing into a terminal (TIOCSTI), the kernel's keyrings (add_key,
// keyctl, request_key), and cgroup namespaces (unshare and clone with
// CLONE_NEWCGROUP; clone3, whose flags a filter cannot read, answers ENOSYS so
// that callers fall back to clone). False with errno on failure.
bool install_syscall_filter();

}  // namespace kora::sandbox
