// device_server_start.cpp - mounting, starting and binding the device server.
//
// The starter opens /dev/fuse and mounts the connection itself, then hands the
// descriptor to the server: the mount exists before the server runs, and the first
// look at it waits for the server to answer, so there is no polling for readiness.
#include "support/device_server_start.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "sandbox/sandbox_paths.hpp"

namespace kora::sandbox {

namespace {

[[noreturn]] void fail(const std::string &what) {
	throw std::runtime_error(what + ": " + strerror(errno));
}

// The device names the server's root holds (mtd0 ..., md0).
std::vector<std::string> served_devices() {
	DIR *dir = opendir(kDevicesDir);
	if (dir == nullptr)
		fail(kDevicesDir);
	std::vector<std::string> names;
	errno = 0;
	while (dirent *entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name.rfind("mtd", 0) == 0 || name == "md0")
			names.push_back(name);
	}
	int err = errno;
	closedir(dir);
	if (err != 0) {
		errno = err;
		fail(std::string("read ") + kDevicesDir);
	}
	return names;
}

void bind_device(const std::string &name) {
	std::string source = std::string(kDevicesDir) + "/" + name;
	std::string target = "/dev/" + name;
	int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0)
		fail(target);
	close(fd);
	if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
		fail("bind " + target);
}

[[noreturn]] void exec_server(const std::string &server, int fuse_fd, const std::string &flash,
                              const std::string &md) {
	// The connection is the one descriptor the server keeps across exec.
	if (fcntl(fuse_fd, F_SETFD, 0) != 0)
		_exit(126);
	std::vector<std::string> args = {"kora-devices", "--fd", std::to_string(fuse_fd)};
	if (!flash.empty())
		args.insert(args.end(), {"--flash", flash});
	if (!md.empty())
		args.insert(args.end(), {"--md", md});
	std::vector<char *> argv;
	for (std::string &arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	execv(server.c_str(), argv.data());
	_exit(127);
}

int mount_connection() {
	int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		fail("/dev/fuse");
	mkdir(kDevicesDir, 0755);
	std::string data = "fd=" + std::to_string(fd) +
	                   ",rootmode=40755,user_id=0,group_id=0,allow_other";
	if (mount("kora-devices", kDevicesDir, "fuse.kora-devices", MS_NOSUID | MS_NODEV,
	          data.c_str()) != 0) {
		int err = errno;
		close(fd);
		errno = err;
		fail(std::string("mount ") + kDevicesDir);
	}
	return fd;
}

}  // namespace

void start_device_server(const std::string &server, const std::string &flash_table,
                         const std::string &md_table) {
	stop_device_server();
	int fuse_fd = mount_connection();
	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0)
		exec_server(server, fuse_fd, flash_table, md_table);
	close(fuse_fd);
	std::ofstream(kDevicesPid) << pid << "\n";
	std::vector<std::string> names;
	try {
		names = served_devices();  // waits for the server's first answer
	} catch (const std::runtime_error &e) {
		int status = 0;
		waitpid(pid, &status, 0);
		stop_device_server();
		throw std::runtime_error(std::string("the device server did not start (") + e.what() +
		                         ", exit status " + std::to_string(WEXITSTATUS(status)) + ")");
	}
	for (const std::string &name : names)
		bind_device(name);
}

void stop_device_server() {
	std::ifstream in(kDevicesPid);
	pid_t pid = 0;
	if (!(in >> pid))
		return;
	// First, so that the sandbox's init does not take this end for a crash.
	unlink(kDevicesPid);
	for (int i = 0; i < 8; ++i)
		if (umount2(("/dev/mtd" + std::to_string(i)).c_str(), MNT_DETACH) == 0)
			unlink(("/dev/mtd" + std::to_string(i)).c_str());
	if (umount2("/dev/md0", MNT_DETACH) == 0)
		unlink("/dev/md0");
	umount2(kDevicesDir, MNT_DETACH);
	std::string comm;
	std::ifstream(("/proc/" + std::to_string(pid) + "/comm").c_str()) >> comm;
	if (comm == "kora-devices")  // not a process that took over a reused pid
		kill(pid, SIGKILL);
	waitpid(pid, nullptr, 0);  // ECHILD when the launcher started it: its init reaps it
}

}  // namespace kora::sandbox
