// kora_sandbox.cpp - runs one command inside a simulated appliance.
//
// The command sees the host's root filesystem through a copy-on-write overlay whose
// upper layer lives in memory, a fresh /tmp, /run and /dev, its own pid, time,
// network, UTS and IPC namespaces, and a syslog catcher on /dev/log. It runs as
// root of a user namespace of its own, in a session of its own, under a memory
// and process limit, with every mount made for it locked (sandbox_boundary.hpp).
// Everything the command writes disappears with the namespaces when it ends,
// crashes or is killed: the host is never changed and nothing is left behind. See
// docs/sandbox.md.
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

#include "support/device_server_start.hpp"
#include "sandbox/device_watch.hpp"
#include "sandbox/sandbox_boundary.hpp"
#include "sandbox/sandbox_limits.hpp"
#include "sandbox/kernel_shadow.hpp"
#include "sandbox/sandbox_identity.hpp"
#include "sandbox/sandbox_paths.hpp"
#include "sandbox/sandbox_terminal.hpp"
#include "sandbox/uptime.hpp"

namespace fs = std::filesystem;

namespace {

// Where a sandbox shows the host's root file system and a read-only proc to
// sandboxes started inside it.
constexpr const char *kHostRoot = "/sandbox/.host-root";
constexpr const char *kNestProc = "/sandbox/.proc";

// Sizes of the sandbox's in-memory file systems.
constexpr const char *kScratchSize = "size=1g";  // the overlay's upper layer
constexpr const char *kTmpSize = "size=1g";
constexpr const char *kRunSize = "size=64m";
constexpr const char *kDevSize = "size=1m";
constexpr const char *kShmSize = "size=64m";
constexpr const char *kStateSize = "size=256m";

struct Options {
	std::vector<std::string> fixtures;                         // trees copied into /
	std::vector<std::pair<std::string, std::string>> files;    // single files copied in
	long uptime = -1;                                          // seconds, -1: the host's
	std::string flash_table;                                   // --flash, "" for none
	std::string md_table;                                      // --md, "" for none
	std::vector<char *> command;                               // NULL-terminated argv
	bool nested = false;                                       // started inside a sandbox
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

// Makes the bound tree at `target` read-only and without device nodes, every mount
// of it: a read-only remount would change only its top mount and leave the host's
// mounts below it writable. False when that cannot be done.
bool make_tree_read_only(const std::string &target) {
	struct mount_attr attr{};
	attr.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV;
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

// The host's root file system as the overlay's lower layer. A sandbox started
// inside another one (a test that runs sandboxes of its own) cannot use its "/",
// whose mounts are locked to it; its sandbox shows the host's root file system,
// read-only and alone, at kHostRoot for that.
std::string host_root(const Options &opt) { return opt.nested ? kHostRoot : "/"; }

// The copy-on-write root: the host's / as the lower layer, a tmpfs as the upper.
std::string make_overlay_root(const std::string &lower) {
	const std::string scratch = "/tmp";
	do_mount("sandbox", scratch, "tmpfs", MS_NOSUID, (std::string("mode=0755,") + kScratchSize).c_str());
	for (const char *dir : {"/upper", "/work", "/root"})
		if (mkdir((scratch + dir).c_str(), 0755) != 0)
			die("mkdir scratch");
	std::string data = "lowerdir=" + lower + ",upperdir=" + scratch + "/upper,workdir=" + scratch + "/work";
	std::string root = scratch + "/root";
	// No device node of the host's root file system opens through it: the
	// sandbox's nodes are in its own /dev.
	do_mount("overlay", root, "overlay", MS_NODEV, data.c_str());
	bind_host_submounts(root);
	return root;
}

// A device node of the sandbox's own with the host node's number, so that a
// chmod or chown inside changes only the sandbox's; where nodes cannot be made,
// the host's bound read-only. Nothing when the host lacks it.
void make_device_node(const std::string &host, const std::string &target) {
	struct stat st;
	if (stat(host.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
		return;
	if (mknod(target.c_str(), S_IFCHR | 0666, st.st_rdev) == 0) {
		chmod(target.c_str(), 0666);  // past the umask
		return;
	}
	bind_file(host, target);
	do_mount(nullptr, target, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID);
}

void make_dev(const std::string &root) {
	const std::string dev = root + "/dev";
	do_mount("dev", dev, "tmpfs", MS_NOSUID, (std::string("mode=0755,") + kDevSize).c_str());
	// fuse: the device server's connection to the kernel (device_server_start.cpp);
	// net/tun: for test interfaces whose link speed can be set (taps made through it
	// live in the sandbox's network namespace).
	if (mkdir((dev + "/net").c_str(), 0755) != 0)
		die("dev/net");
	for (const char *name : {"null", "zero", "full", "random", "urandom", "tty", "fuse", "net/tun"})
		make_device_node(std::string("/dev/") + name, dev + "/" + name);
	// The console is a plain file here, so tests can read what was written to it.
	int fd = open((dev + "/console").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0)
		die("dev/console");
	close(fd);
	mkdir((dev + "/shm").c_str(), 01777);
	do_mount("shm", dev + "/shm", "tmpfs", MS_NOSUID | MS_NODEV, (std::string("mode=1777,") + kShmSize).c_str());
	mkdir((dev + "/pts").c_str(), 0755);
	symlink("/proc/self/fd", (dev + "/fd").c_str());
	symlink("/proc/self/fd/0", (dev + "/stdin").c_str());
	symlink("/proc/self/fd/1", (dev + "/stdout").c_str());
	symlink("/proc/self/fd/2", (dev + "/stderr").c_str());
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

// Binds the lower layer alone (none of the mounts below it), read-only, at kHostRoot.
void show_host_root(const std::string &root, const std::string &lower) {
	std::string target = root + kHostRoot;
	if (mkdir(target.c_str(), 0755) != 0)
		die(target.c_str());
	do_mount(lower.c_str(), target, nullptr, MS_BIND);
	if (!make_tree_read_only(target))
		die(("read-only " + target).c_str());
}

// A sandbox started inside another may mount a proc only read-only: the outer one
// shows a read-only proc alone at kNestProc for that, and none writable, so that
// no process of a sandbox can mount a proc whose /proc/sys it could write.
void mount_proc(const std::string &root, bool nested) {
	constexpr unsigned long kProcFlags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
	do_mount("proc", root + "/proc", "proc", kProcFlags | (nested ? MS_RDONLY : 0));
	if (!nested)
		protect_kernel_settings(root);
}

// The kernel's key lists name the keys root may see, the host root's keyrings
// among them (keyrings are not separated by the user namespace): the sandbox's
// /proc shows them empty, its own /dev/null bound read-only over each.
void hide_key_lists(const std::string &root) {
	for (const char *list : {"/proc/keys", "/proc/key-users"}) {
		std::string target = root + list;
		if (access(target.c_str(), F_OK) != 0)
			continue;  // a kernel without keys
		do_mount((root + "/dev/null").c_str(), target, nullptr, MS_BIND);
		do_mount(nullptr, target, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NOEXEC);
	}
}

void make_fresh_trees(const std::string &root, bool nested) {
	mount_proc(root, nested);
	do_mount("sysfs", root + "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY);
	make_dev(root);
	hide_key_lists(root);
	do_mount("tmp", root + "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, (std::string("mode=1777,") + kTmpSize).c_str());
	do_mount("run", root + "/run", "tmpfs", MS_NOSUID | MS_NODEV, (std::string("mode=0755,") + kRunSize).c_str());
	mkdir((root + "/run/lock").c_str(), 01777);
	mkdir((root + kora::sandbox::kStateDir).c_str(), 0755);
	do_mount("sandbox", root + kora::sandbox::kStateDir, "tmpfs", MS_NOSUID | MS_NODEV,
	         (std::string("mode=0755,") + kStateSize).c_str());
	std::string nest_proc = root + kNestProc;
	if (mkdir(nest_proc.c_str(), 0755) != 0)
		die(nest_proc.c_str());
	do_mount("proc", nest_proc, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC | MS_RDONLY);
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

// Descriptors of host files and directories that the init holds while it builds
// the sandbox. Each one would lead back to the host (through /proc/1/fd), so all
// are closed before the command starts.
std::vector<int> g_held;

// An O_PATH descriptor of a host file or directory, as a path that stays valid after
// the root changes.
std::string hold_open(const std::string &path) {
	int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
	if (fd < 0)
		die(path.c_str());
	g_held.push_back(fd);
	return "/proc/self/fd/" + std::to_string(fd);
}

// A host file opened for reading, to be copied in (--file).
int hold_file(const std::string &path) {
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		die(path.c_str());
	g_held.push_back(fd);
	return fd;
}

void close_held() {
	for (int fd : g_held)
		close(fd);
	g_held.clear();
}

// Copies the held file `src` to `dest` with its mode: the file's bytes, never a
// link to a host path that the sandbox may hide.
void copy_held_file(int src, const fs::path &dest) {
	kora::sandbox::prepare_kernel_path(dest.string());
	fs::create_directories(dest.parent_path());
	fs::remove(dest);
	struct stat st;
	if (fstat(src, &st) != 0)
		die(dest.c_str());
	int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (out < 0)
		die(dest.c_str());
	char buf[65536];
	off_t at = 0;
	for (;;) {
		ssize_t n = pread(src, buf, sizeof(buf), at);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			die(dest.c_str());
		if (n == 0)
			break;
		for (ssize_t done = 0; done < n;) {
			ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
			if (w < 0 && errno != EINTR)
				die(dest.c_str());
			done += w > 0 ? w : 0;
		}
		at += n;
	}
	if (fchmod(out, st.st_mode & 07777) != 0 || close(out) != 0)
		die(dest.c_str());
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
// With the host's privileges: makes every mount of the sandbox in the launcher's
// mount namespace and moves the root there; the sandbox's user and network
// namespaces exist already (the network one is entered, for the sysfs mount).
void build_root(const Options &opt) {
	std::vector<HostTree> host_trees = trees_to_keep(opt);
	if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		die("make mounts private");
	std::string lower = host_root(opt);
	std::string root = make_overlay_root(lower);
	make_fresh_trees(root, opt.nested);
	show_host_root(root, lower);
	bind_host_trees(root, host_trees);
	if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
	    umount2(".", MNT_DETACH) != 0 || chdir("/") != 0)
		die("pivot_root");
}

// The appliance answers account lookups (getpwnam, getgrnam, getpwent) from its
// account files alone; the host's name service configuration may add other sources
// (a user database daemon) that the appliance has not. A fixture may bring its own.
void write_appliance_nsswitch() {
	const std::string text = "passwd: files\ngroup: files\nshadow: files\n";
	unlink("/etc/nsswitch.conf");  // the host's, seen through the overlay: a file or a link
	int fd = open("/etc/nsswitch.conf", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
	    close(fd) != 0)
		die("/etc/nsswitch.conf");
}

// Inside the user namespace: the fixtures, the files and the device server.
void fill_sandbox(const Options &opt, const std::vector<std::string> &fixtures,
                  const std::vector<std::pair<int, std::string>> &files,
                  const std::string &device_server) {
	write_appliance_nsswitch();
	try {
		for (const auto &tree : fixtures)
			install_fixture(tree);
		for (const auto &[src, dest] : files)
			copy_held_file(src, dest);
	} catch (const std::exception &e) {
		fprintf(stderr, "kora-sandbox: fixture: %s\n", e.what());
		_exit(125);
	}
	try {
		if (!device_server.empty())  // after the fixtures: a table may name files they brought
			kora::sandbox::start_device_server(device_server, opt.flash_table, opt.md_table);
	} catch (const std::exception &e) {
		fprintf(stderr, "kora-sandbox: devices: %s\n", e.what());
		_exit(125);
	}
}

// The init waits for this byte before it starts any process or fills the sandbox:
// the launcher has put it under the sandbox's limits (meanwhile it makes the mounts).
void wait_for_limits(int from_launcher) {
	char byte = 0;
	if (read(from_launcher, &byte, 1) != 1 || byte != 'y')
		_exit(125);
	close(from_launcher);
}

[[noreturn]] void run_init(const Options &opt, int from_launcher) {
	// Fixtures and files may sit anywhere on the host, /tmp included, which the
	// sandbox hides: hold them open and reach them through the descriptors inside.
	std::vector<std::string> fixtures;
	for (const auto &tree : opt.fixtures)
		fixtures.push_back(hold_open(tree));
	std::vector<std::pair<int, std::string>> files;
	for (const auto &[src, dest] : opt.files)
		files.emplace_back(hold_file(src), dest);
	bool devices = !opt.flash_table.empty() || !opt.md_table.empty();
	std::string device_server = devices ? hold_open(KORA_DEVICE_SERVER_PATH) : "";
	int user_ns = kora::sandbox::prepare_user_namespace();
	if (user_ns < 0)
		die("user namespace");
	bring_loopback_up();  // through the launcher's /proc, which may be written
	build_root(opt);
	// The user namespace's helper has ended; every later process is under the limits.
	wait_for_limits(from_launcher);
	if (!kora::sandbox::enter_user_namespace(user_ns))
		die("enter the user namespace");
	if (!kora::sandbox::install_syscall_filter())
		die("system call filter");
	// Test programs check this before they run anything (sandbox_guard.cpp).
	if (!kora::sandbox::record_namespace_identity())
		die(kora::sandbox::kIdentityFile);
	sethostname("kora", 4);
	int sock = bind_syslog_socket();
	int capture = open(kora::sandbox::kSyslogCapture, O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
	if (capture < 0)
		die("syslog capture");
	fill_sandbox(opt, fixtures, files, device_server);
	close_held();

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
		kora::sandbox::take_terminal();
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
	opt.nested = kora::sandbox::inside_sandbox();
	// The network, UTS and IPC namespaces come with the user namespace (its init
	// makes them, owned by it).
	if (unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWTIME) != 0)
		die("unshare (run as root)");
	if (opt.uptime >= 0)
		set_uptime(opt.uptime);
	// Signals that end the launcher wait until the init exists and will die with it.
	sigset_t ending, old;
	sigemptyset(&ending);
	for (int sig : {SIGINT, SIGTERM, SIGHUP})
		sigaddset(&ending, sig);
	sigprocmask(SIG_BLOCK, &ending, &old);
	std::vector<std::string> warnings;
	kora::sandbox::SandboxLimits limits;
	if (!opt.nested)  // else the outer sandbox's limits hold
		limits.create(getpid(), &warnings);
	for (const std::string &warning : warnings)
		fprintf(stderr, "kora-sandbox: warning: %s\n", warning.c_str());
	// A sandbox inside another already holds a terminal of the sandbox's own, if any.
	kora::sandbox::TerminalRelay terminal;
	if (!opt.nested && !terminal.open())
		die("pseudo-terminal");
	int go[2];
	if (pipe2(go, O_CLOEXEC) != 0)
		die("pipe");
	fflush(nullptr);
	g_init = fork();
	if (g_init < 0)
		die("fork");
	if (g_init == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		sigprocmask(SIG_SETMASK, &old, nullptr);
		close(go[1]);
		limits.forget();
		terminal.attach_child();
		// Descriptors the caller left open (a directory of the host's would lead
		// out of the sandbox): only standard input, output and error go in, and
		// none of them is the caller's terminal.
		close_range(3, static_cast<unsigned>(go[0]) - 1, 0);
		close_range(static_cast<unsigned>(go[0]) + 1, ~0u, 0);
		// A session and process group of its own: nothing inside can signal the
		// caller's group (kill 0) or reach its terminal.
		setsid();
		run_init(opt, go[0]);
	}
	close(go[0]);
	if (!limits.enter(g_init))
		die("enter the sandbox's control groups");
	if (write(go[1], "y", 1) != 1)
		die("start the init");
	close(go[1]);
	signal(SIGINT, forward_signal);
	signal(SIGTERM, forward_signal);
	signal(SIGHUP, forward_signal);
	sigprocmask(SIG_SETMASK, &old, nullptr);
	terminal.relay();
	int status;
	while (waitpid(g_init, &status, 0) < 0) {
		if (errno != EINTR)
			die("waitpid");
	}
	limits.remove();
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
