// kora_sandbox.cpp - runs one command inside a simulated appliance.
//
// The command sees the host's root filesystem through a copy-on-write overlay whose
// upper layer lives in memory, a fresh /tmp, /run and /dev, its own pid, time,
// network, UTS and IPC namespaces, and a syslog catcher on /dev/log. Everything the
// command writes disappears with the namespaces when it ends, crashes or is killed:
// the host is never changed and nothing is left behind. See docs/sandbox.md.
//
//   kora-sandbox [--fixture DIR]... [--file SRC:DEST]... [--uptime SECONDS]
//                [--flash TABLE] [--md TABLE] [--] CMD [ARG]...
//
// --flash and --md start the sandbox's device server, which serves /dev/mtdN and
// /dev/md0 as the tables describe them (platform/host/devices/device_tables.hpp).
//
// The exit status is the command's, or 128 + signal when a signal ended it.

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox/device_server_start.hpp"
#include "sandbox/device_watch.hpp"
#include "sandbox/kernel_shadow.hpp"
#include "sandbox/sandbox_identity.hpp"
#include "sandbox/sandbox_paths.hpp"
#include "sandbox/uptime.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
	std::vector<std::string> fixtures;                         // trees copied into /
	std::vector<std::pair<std::string, std::string>> files;    // single files copied in
	long uptime = -1;                                          // seconds, -1: the host's
	std::string flash_table;                                   // --flash, "" for none
	std::string md_table;                                      // --md, "" for none
	std::vector<char *> command;                               // NULL-terminated argv
};

[[noreturn]] void die(const char *what) {
	fprintf(stderr, "kora-sandbox: %s: %s\n", what, strerror(errno));
	_exit(125);
}

[[noreturn]] void usage() {
	fprintf(stderr,
	        "usage: kora-sandbox [--fixture DIR]... [--file SRC:DEST]... [--uptime SECONDS] "
	        "[--flash TABLE] [--md TABLE] [--] COMMAND [ARG]...\n");
	exit(125);
}

Options parse_options(int argc, char **argv) {
	Options opt;
	int i = 1;
	for (; i < argc; ++i) {
		std::string arg = argv[i];
		if (arg == "--") {
			++i;
			break;
		}
		if (arg.rfind("--", 0) != 0)
			break;
		if (i + 1 >= argc)
			usage();
		std::string value = argv[++i];
		if (arg == "--fixture") {
			opt.fixtures.push_back(fs::absolute(value).string());
		} else if (arg == "--file") {
			auto colon = value.find(':');
			if (colon == std::string::npos)
				usage();
			opt.files.emplace_back(fs::absolute(value.substr(0, colon)).string(),
			                       value.substr(colon + 1));
		} else if (arg == "--uptime") {
			opt.uptime = std::stol(value);
		} else if (arg == "--flash") {
			opt.flash_table = fs::absolute(value).string();
		} else if (arg == "--md") {
			opt.md_table = fs::absolute(value).string();
		} else {
			usage();
		}
	}
	if (i >= argc)
		usage();
	for (; i < argc; ++i)
		opt.command.push_back(argv[i]);
	opt.command.push_back(nullptr);
	return opt;
}

void write_text(const std::string &path, const std::string &text) {
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		die(path.c_str());
	close(fd);
}

// Moves the boot time of the new time namespace so that sysinfo() reports exactly
// `uptime` seconds for the next second (sysinfo rounds a partial second up).
void set_uptime(long uptime) {
	write_text("/proc/self/timens_offsets", kora::sandbox::boottime_offset_line(uptime));
}

void do_mount(const char *src, const std::string &target, const char *type, unsigned long flags,
              const char *data = nullptr) {
	if (mount(src, target.c_str(), type, flags, data) != 0)
		die(("mount " + target).c_str());
}

void bind_file(const std::string &host, const std::string &target) {
	int fd = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
	if (fd < 0)
		die(target.c_str());
	close(fd);
	do_mount(host.c_str(), target, nullptr, MS_BIND);
}

bool is_under(const std::string &path, const char *dir) {
	size_t len = strlen(dir);
	return path.compare(0, len, dir) == 0 && (path.size() == len || path[len] == '/');
}

// The host's mounts below / other than the ones the sandbox replaces: the overlay
// shows only the root filesystem, so these are bound in read-only (a build tree on
// another filesystem stays reachable and cannot be changed).
std::vector<std::string> host_submounts() {
	std::vector<std::string> result;
	std::ifstream info("/proc/self/mountinfo");
	std::string line;
	while (std::getline(info, line)) {
		std::istringstream fields(line);
		std::string id, parent, devno, root, point;
		fields >> id >> parent >> devno >> root >> point;
		if (point == "/" || is_under(point, "/proc") || is_under(point, "/sys") ||
		    is_under(point, "/dev") || is_under(point, "/tmp") || is_under(point, "/run"))
			continue;
		bool covered = false;
		for (const auto &done : result)
			covered = covered || is_under(point, done.c_str());
		if (!covered && point.find("\\") == std::string::npos)
			result.push_back(point);
	}
	return result;
}

// Makes the bound tree at `target` read-only, every mount of it: a read-only
// remount would change only its top mount and leave the host's mounts below it
// writable. False when that cannot be done.
bool make_tree_read_only(const std::string &target) {
	struct mount_attr attr{};
	attr.attr_set = MOUNT_ATTR_RDONLY;
	return mount_setattr(AT_FDCWD, target.c_str(), AT_RECURSIVE, &attr, sizeof(attr)) == 0;
}

void bind_host_submounts(const std::string &root) {
	for (const auto &point : host_submounts()) {
		std::string target = root + point;
		struct stat st;
		if (stat(target.c_str(), &st) != 0)
			continue;
		if (mount(point.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
			continue;
		// A tree that stays writable is not shown at all.
		if (!make_tree_read_only(target) && umount2(target.c_str(), MNT_DETACH) != 0)
			die(("read-only " + target).c_str());
	}
}

// The copy-on-write root: the host's / as the lower layer, a tmpfs as the upper.
std::string make_overlay_root() {
	const std::string scratch = "/tmp";
	do_mount("sandbox", scratch, "tmpfs", MS_NOSUID, "mode=0755");
	for (const char *dir : {"/upper", "/work", "/root"})
		if (mkdir((scratch + dir).c_str(), 0755) != 0)
			die("mkdir scratch");
	std::string data = "lowerdir=/,upperdir=" + scratch + "/upper,workdir=" + scratch + "/work";
	std::string root = scratch + "/root";
	do_mount("overlay", root, "overlay", 0, data.c_str());
	bind_host_submounts(root);
	return root;
}

// The tun/tap control, for test interfaces whose link speed can be set (taps made
// through it live in the sandbox's network namespace). A host without it has none.
void make_tun_device(const std::string &dev) {
	if (access("/dev/net/tun", F_OK) != 0)
		return;
	if (mkdir((dev + "/net").c_str(), 0755) != 0)
		die("dev/net");
	bind_file("/dev/net/tun", dev + "/net/tun");
}

void make_dev(const std::string &root) {
	const std::string dev = root + "/dev";
	do_mount("dev", dev, "tmpfs", MS_NOSUID, "mode=0755");
	for (const char *name : {"null", "zero", "full", "random", "urandom", "tty"})
		bind_file(std::string("/dev/") + name, dev + "/" + name);
	// The device server's connection to the kernel (sandbox/device_server_start.cpp).
	if (access("/dev/fuse", F_OK) == 0)
		bind_file("/dev/fuse", dev + "/fuse");
	// The console is a plain file here, so tests can read what was written to it.
	int fd = open((dev + "/console").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0)
		die("dev/console");
	close(fd);
	mkdir((dev + "/shm").c_str(), 01777);
	do_mount("shm", dev + "/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
	mkdir((dev + "/pts").c_str(), 0755);
	symlink("/proc/self/fd", (dev + "/fd").c_str());
	symlink("/proc/self/fd/0", (dev + "/stdin").c_str());
	symlink("/proc/self/fd/1", (dev + "/stdout").c_str());
	symlink("/proc/self/fd/2", (dev + "/stderr").c_str());
	make_tun_device(dev);
}

// The kernel settings under /proc/sys are the host kernel's own, except those of
// the network namespace: they are read-only in the sandbox (a test that shadows a
// file there mounts a tmpfs over its directory), and /proc/sys/net stays writable.
void protect_kernel_settings(const std::string &root) {
	constexpr unsigned long kProcFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
	const std::string sys = root + "/proc/sys", net = sys + "/net";
	do_mount(sys.c_str(), sys, nullptr, MS_BIND);
	do_mount(nullptr, sys, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kProcFlags);
	do_mount(net.c_str(), net, nullptr, MS_BIND);
	do_mount(nullptr, net, nullptr, MS_BIND | MS_REMOUNT | kProcFlags);
}

void make_fresh_trees(const std::string &root) {
	do_mount("proc", root + "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC);
	protect_kernel_settings(root);
	do_mount("sysfs", root + "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY);
	make_dev(root);
	do_mount("tmp", root + "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
	do_mount("run", root + "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
	mkdir((root + "/run/lock").c_str(), 01777);
	mkdir((root + kora::sandbox::kStateDir).c_str(), 0755);
	do_mount("sandbox", root + kora::sandbox::kStateDir, "tmpfs", MS_NOSUID | MS_NODEV,
	         "mode=0755");
}

// Copies one file or link of a fixture into the sandbox, creating its directories;
// a destination under /proc or /sys gets its directory shadowed first.
void install_file(const fs::path &src, const fs::path &dest) {
	kora::sandbox::prepare_kernel_path(dest.string());
	fs::create_directories(dest.parent_path());
	fs::remove(dest);
	fs::copy(src, dest, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

void install_fixture(const std::string &tree) {
	for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator();
	     ++it) {
		fs::path rel = it->path().lexically_relative(tree);
		fs::path dest = fs::path("/") / rel;
		if (it->is_directory() && !it->is_symlink()) {
			std::string d = dest.string();
			if (!is_under(d, "/proc") && !is_under(d, "/sys"))
				fs::create_directories(dest);
			continue;
		}
		install_file(it->path(), dest);
	}
}

void bring_loopback_up() {
	int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	struct ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	strcpy(ifr.ifr_name, "lo");
	if (sock < 0 || ioctl(sock, SIOCGIFFLAGS, &ifr) != 0)
		die("loopback");
	ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
	if (ioctl(sock, SIOCSIFFLAGS, &ifr) != 0)
		die("loopback up");
	close(sock);
	// Unix datagram queues are 10 deep by default; a chatty program would wait on
	// the catcher. This namespace is ours to tune.
	int fd = open("/proc/sys/net/unix/max_dgram_qlen", O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		(void)!write(fd, "512", 3);
		close(fd);
	}
}

int bind_syslog_socket() {
	int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un addr;
	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	strcpy(addr.sun_path, "/dev/log");
	if (sock < 0 || bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)
		die("bind /dev/log");
	chmod("/dev/log", 0666);
	int size = 1 << 20;
	setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
	return sock;
}

// One received datagram as one line of the capture: newlines and backslashes escaped.
std::string escape_line(const char *data, size_t len) {
	std::string line;
	for (size_t i = 0; i < len; ++i) {
		if (data[i] == '\n')
			line += "\\n";
		else if (data[i] == '\\')
			line += "\\\\";
		else if (data[i] == '\0')
			line += "\\0";
		else
			line += data[i];
	}
	return line + "\n";
}

void catch_one(int sock, int capture) {
	static char buf[65536];
	ssize_t n = recv(sock, buf, sizeof(buf), MSG_DONTWAIT);
	if (n <= 0)
		return;
	std::string line = escape_line(buf, static_cast<size_t>(n));
	(void)!write(capture, line.data(), line.size());
}

// An O_PATH descriptor of a host file or directory, as a path that stays valid after
// the root changes.
std::string hold_open(const std::string &path) {
	int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
	if (fd < 0)
		die(path.c_str());
	return "/proc/self/fd/" + std::to_string(fd);
}

// A checkout (or build tree) under /tmp or /run would vanish behind the sandbox's
// fresh /tmp and /run. The top directory under them of the working directory, of
// the command and of the device tables is held open here and bound back, read-only,
// at the same place.
struct HostTree {
	std::string path;  // e.g. /tmp/ci-checkout
	std::string held;  // /proc/self/fd/N of it
};

std::vector<HostTree> trees_to_keep(const Options &opt) {
	std::vector<std::string> wanted;
	char cwd[4096];
	if (getcwd(cwd, sizeof(cwd)) != nullptr)
		wanted.push_back(cwd);
	if (strchr(opt.command[0], '/') != nullptr) {
		char resolved[4096];
		if (realpath(opt.command[0], resolved) != nullptr)
			wanted.push_back(resolved);
	}
	for (const std::string *table : {&opt.flash_table, &opt.md_table})
		if (!table->empty())  // its directory: the files a table names may sit beside it
			wanted.push_back(fs::path(*table).parent_path().string());
	std::vector<HostTree> trees;
	for (const auto &path : wanted) {
		for (const char *masked : {"/tmp", "/run"}) {
			if (!is_under(path, masked) || path.size() <= strlen(masked) + 1)
				continue;
			std::string top = path.substr(0, path.find('/', strlen(masked) + 1));
			bool known = false;
			for (const auto &t : trees)
				known = known || t.path == top;
			if (!known)
				trees.push_back({top, hold_open(top)});
		}
	}
	return trees;
}

void bind_host_trees(const std::string &root, const std::vector<HostTree> &trees) {
	for (const auto &tree : trees) {
		std::string target = root + tree.path;
		if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST)
			die(target.c_str());
		do_mount(tree.held.c_str(), target, nullptr, MS_BIND | MS_REC);
		if (!make_tree_read_only(target))
			die(("read-only " + target).c_str());
	}
}

// Reaps every ended process; true once the command is among them (its wait status
// in `status`).
bool reap(pid_t command, int *status, kora::sandbox::DeviceWatch &watch) {
	bool command_done = false;
	int st;
	pid_t pid;
	while ((pid = waitpid(-1, &st, WNOHANG)) > 0) {
		watch.reaped(pid, st);
		if (pid == command) {
			*status = st;
			command_done = true;
		}
	}
	return command_done;
}

// Pid 1 of the sandbox: runs the command, catches syslog, reaps orphans, and ends
// with the command's status once it has drained what the command logged.
[[noreturn]] void run_init(const Options &opt) {
	// Fixtures may sit anywhere on the host, /tmp included, which the sandbox hides:
	// hold them open and reach them through /proc/self/fd once inside.
	std::vector<std::string> fixtures;
	for (const auto &tree : opt.fixtures)
		fixtures.push_back(hold_open(tree));
	std::vector<std::pair<std::string, std::string>> files;
	for (const auto &[src, dest] : opt.files)
		files.emplace_back(hold_open(src), dest);
	std::vector<HostTree> host_trees = trees_to_keep(opt);
	bool devices = !opt.flash_table.empty() || !opt.md_table.empty();
	std::string device_server = devices ? hold_open(KORA_DEVICE_SERVER_PATH) : "";
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		die("make mounts private");
	std::string root = make_overlay_root();
	make_fresh_trees(root);
	bind_host_trees(root, host_trees);
	if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
	    umount2(".", MNT_DETACH) != 0 || chdir("/") != 0)
		die("pivot_root");
	// Test programs check this before they run anything (sandbox_guard.cpp).
	if (!kora::sandbox::record_namespace_identity())
		die(kora::sandbox::kIdentityFile);
	sethostname("kora", 4);
	bring_loopback_up();
	int sock = bind_syslog_socket();
	int capture = open(kora::sandbox::kSyslogCapture, O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
	if (capture < 0)
		die("syslog capture");
	try {
		for (const auto &tree : fixtures)
			install_fixture(tree);
		for (const auto &[src, dest] : files)
			install_file(src, dest);
	} catch (const std::exception &e) {
		fprintf(stderr, "kora-sandbox: fixture: %s\n", e.what());
		_exit(125);
	}
	try {
		if (devices)  // after the fixtures: a table may name files they brought
			kora::sandbox::start_device_server(device_server, opt.flash_table, opt.md_table);
	} catch (const std::exception &e) {
		fprintf(stderr, "kora-sandbox: devices: %s\n", e.what());
		_exit(125);
	}

	sigset_t chld;
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	sigprocmask(SIG_BLOCK, &chld, nullptr);
	int sigfd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
	if (sigfd < 0)
		die("signalfd");

	std::string cwd = fs::current_path().string();
	pid_t command = fork();
	if (command < 0)
		die("fork");
	if (command == 0) {
		sigprocmask(SIG_UNBLOCK, &chld, nullptr);
		const char *pwd = getenv("PWD");
		if (pwd == nullptr || chdir(pwd) != 0)
			(void)!chdir("/");
		execvp(opt.command[0], opt.command.data());
		fprintf(stderr, "kora-sandbox: %s: %s\n", opt.command[0], strerror(errno));
		_exit(127);
	}
	int status = 0;
	kora::sandbox::DeviceWatch watch;
	timespec last_tick{};
	clock_gettime(CLOCK_MONOTONIC, &last_tick);
	for (;;) {
		struct pollfd fds[2] = {{sock, POLLIN, 0}, {sigfd, POLLIN, 0}};
		if (poll(fds, 2, 1000) < 0 && errno != EINTR)
			die("poll");
		if (fds[0].revents & POLLIN)
			catch_one(sock, capture);
		timespec now{};
		clock_gettime(CLOCK_MONOTONIC, &now);
		if (now.tv_sec > last_tick.tv_sec) {
			last_tick = now;
			watch.tick();
		}
		if (fds[1].revents & POLLIN) {
			struct signalfd_siginfo info;
			while (read(sigfd, &info, sizeof(info)) > 0) {
			}
			if (reap(command, &status, watch))
				break;
		}
	}
	reap(command, &status, watch);  // orphans handed over as the command ended
	for (int i = 0; i < 4096; ++i) {  // what the command logged before it ended
		struct pollfd fd = {sock, POLLIN, 0};
		if (poll(&fd, 1, 0) <= 0)
			break;
		catch_one(sock, capture);
	}
	if (!watch.failure().empty()) {
		fprintf(stderr, "kora-sandbox: %s\n", watch.failure().c_str());
		_exit(125);
	}
	_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

pid_t g_init = -1;

// The sandbox's init ignores every signal from outside but SIGKILL; ending it ends
// every process of the sandbox and with them its mounts.
void forward_signal(int) {
	if (g_init > 0)
		kill(g_init, SIGKILL);
}

}  // namespace

int main(int argc, char **argv) {
	Options opt = parse_options(argc, argv);
	if (unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWTIME | CLONE_NEWUTS |
	            CLONE_NEWIPC) != 0)
		die("unshare (run as root)");
	if (opt.uptime >= 0)
		set_uptime(opt.uptime);
	// Signals that end the launcher wait until the init exists and will die with it.
	sigset_t ending, old;
	sigemptyset(&ending);
	for (int sig : {SIGINT, SIGTERM, SIGHUP})
		sigaddset(&ending, sig);
	sigprocmask(SIG_BLOCK, &ending, &old);
	fflush(nullptr);
	g_init = fork();
	if (g_init < 0)
		die("fork");
	if (g_init == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		sigprocmask(SIG_SETMASK, &old, nullptr);
		run_init(opt);
	}
	signal(SIGINT, forward_signal);
	signal(SIGTERM, forward_signal);
	signal(SIGHUP, forward_signal);
	sigprocmask(SIG_SETMASK, &old, nullptr);
	int status;
	while (waitpid(g_init, &status, 0) < 0) {
		if (errno != EINTR)
			die("waitpid");
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
