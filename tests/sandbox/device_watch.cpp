// device_watch.cpp - noticing a device server that dies or hangs (device_watch.hpp).
#include "sandbox/device_watch.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sandbox/sandbox_paths.hpp"

namespace kora::sandbox {

namespace {

std::string describe_status(int status) {
	if (WIFSIGNALED(status))
		return "was killed by signal " + std::to_string(WTERMSIG(status));
	return "exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

pid_t running_device_server() {
	std::ifstream in(kDevicesPid);
	pid_t pid = 0;
	return in >> pid ? pid : 0;
}

void DeviceWatch::reaped(pid_t pid, int status) {
	if (pid == probe_) {
		probe_ = 0;
		return;
	}
	if (failure_.empty() && pid == running_device_server())
		failure_ = "the device server " + describe_status(status) + " while the command ran";
}

void DeviceWatch::tick() {
	pid_t server = running_device_server();
	if (probe_ != 0) {
		if (++probe_age_ < kHangSeconds || server != probe_server_ || server == 0)
			return;
		if (failure_.empty())
			failure_ = "the device server left a request unanswered for " +
			           std::to_string(kHangSeconds) + " s and was stopped";
		kill(server, SIGKILL);  // every call waiting on it fails
		return;
	}
	if (server == 0)
		return;
	pid_t probe = fork();
	if (probe == 0) {
		struct stat st;
		(void)stat((std::string(kDevicesDir) + "/log").c_str(), &st);
		_exit(0);
	}
	if (probe > 0) {
		probe_ = probe;
		probe_server_ = server;
		probe_age_ = 0;
	}
}

}  // namespace kora::sandbox
