// old_kernel.hpp - an older kernel or file system stood in for: a system call filter
// (seccomp) that answers renameat2, getrandom or statx as a system without them does, so
// that a test reaches the library's fallbacks on this machine's kernel.
//
//   int result = RunOnOldKernel(OldKernel::kNoRenameat2, [] { return KLIBFileLockCheckDir() == 0 ? 0 : 1; });
//
// The filter stays on a process and every child it makes for good: a test installs it
// in a forked child (RunOnOldKernel), never in the test process, so the cases that
// run after it in the same process (started by hand) see this machine's kernel.
#pragma once

#include <functional>
#include <ostream>

namespace kora::test {

enum class OldKernel {
	kNoRenameat2,         // renameat2: ENOSYS, whatever its flags (a kernel before 3.15)
	kRenameFlagsRefused,  // renameat2 with a flag: EINVAL (a file system without them)
	kNoGetrandom,         // getrandom: ENOSYS (a kernel before 3.17)
	kNoStatx,             // statx: ENOSYS (a kernel before 4.11; no mount id before 5.8)
};

// "Renameat2Missing", "RenameFlagsRefused", "GetrandomMissing", "StatxMissing": test
// names.
const char *OldKernelName(OldKernel kernel);
inline void PrintTo(OldKernel kernel, std::ostream *out) { *out << OldKernelName(kernel); }

// Installs the filter in the calling process (x86_64 only), then checks that it
// answers as it should: false, with the reason on standard error, when it cannot be
// installed or does not answer so.
bool InstallOldKernel(OldKernel kernel);

// Runs `body` in a forked child that has the filter and ends with _exit of body's
// result (0 to 124). The result, or 125 when the filter could not be installed, or
// 128 + the signal that ended the child.
int RunOnOldKernel(OldKernel kernel, const std::function<int()> &body);

}  // namespace kora::test
