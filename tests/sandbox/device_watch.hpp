// device_watch.hpp - the sandbox's init keeps an eye on the device server.
//
// A server that dies or stops answering while the command runs would leave the
// command with devices that fail or hang, and a command that ignores the failure
// would end with 0. The init therefore notices both: the server's end (it reaps
// every orphan, the server included) unless a starter stopped it on purpose (the
// starter removes the pid file first), and a server that leaves a look at its root
// unanswered for kHangSeconds (a probe process stats it once a second). A hung
// server is killed, which fails every call waiting on it. Either way the sandbox
// ends with a failure status and says why on standard error.
#pragma once

#include <sys/types.h>

#include <string>

namespace kora::sandbox {

class DeviceWatch {
 public:
	static constexpr int kHangSeconds = 10;

	// Called for every process the init reaps, with its wait status.
	void reaped(pid_t pid, int status);
	// Called about once a second: starts a probe, or ends a server that leaves it
	// unanswered for too long.
	void tick();
	// "" while the devices are sound, else what happened to the server.
	const std::string &failure() const { return failure_; }

 private:
	pid_t probe_ = 0;        // the running probe, 0 for none
	pid_t probe_server_ = 0; // the server it looks at
	int probe_age_ = 0;      // seconds it has run
	std::string failure_;
};

// The running device server's pid from the starter's pid file, 0 for none.
pid_t running_device_server();

}  // namespace kora::sandbox
