// faults.cpp - the tests' fault kit (see faults.hpp).
#include "support/faults.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "support/appliance.hpp"

namespace kora::test {

namespace {

[[noreturn]] void fail(const std::string &what) {
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::vector<std::string> DirNames(const std::string &dir) {
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return names;
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name != "." && name != "..")
			names.push_back(name);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

std::vector<std::string> DataNames(const std::string &dir) {
	std::vector<std::string> names;
	for (const std::string &name : DirNames(dir))
		if (!name.ends_with(".lock"))
			names.push_back(name);
	return names;
}

std::vector<std::string> TempFilesOf(const std::string &dir, const std::string &base) {
	const std::string prefix = base + ".kora-tmp.";
	std::vector<std::string> found;
	for (const std::string &name : DirNames(dir))
		if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
		    std::all_of(name.begin() + prefix.size(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
			found.push_back(name);
	return found;
}

void MountTmpfs(const std::string &dir, int kib) {
	std::filesystem::create_directories(dir);
	std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
	if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
		fail("mount a tmpfs on " + dir);
}

void FillUp(const std::string &dir) {
	int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		fail("create " + dir + "/filler");
	const std::string block(4096, 'x');
	while (write(fd, block.data(), block.size()) > 0) {
	}
	int err = errno;
	// Single bytes until nothing more fits, whatever the last block left.
	while (write(fd, "x", 1) == 1) {
	}
	close(fd);
	if (err != ENOSPC) {
		errno = err;
		fail("fill " + dir + " up");
	}
}

std::string FullTmpfsWith(const std::string &dir, const std::string &content) {
	MountTmpfs(dir);
	std::string path = dir + "/test.conf";
	WriteFile(path, content);
	FillUp(dir);
	return path;
}

void MakeRenameBusy(const std::string &path, const std::string &content, mode_t mode) {
	const std::string source = path + ".bound";
	WriteFile(path, "placeholder\n");
	WriteFile(source, content, mode);
	if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
		fail("bind " + source + " over " + path);
	// The source stays reachable under its own name; only the target is busy.
	if (unlink(source.c_str()) != 0)
		fail("remove " + source);
}

void MakeRenameBusyInPlace(const std::string &path) {
	if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
		fail("bind " + path + " over itself");
}

void Unbind(const std::string &path) {
	if (umount2(path.c_str(), 0) != 0)
		fail("unmount " + path);
}

void MakeReadOnly(const std::string &dir) {
	std::filesystem::create_directories(dir);
	// Only the read-only flag is added: the flags the sandbox locked (nodev) stay.
	struct mount_attr attr{};
	attr.attr_set = MOUNT_ATTR_RDONLY;
	if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
	    mount_setattr(AT_FDCWD, dir.c_str(), 0, &attr, sizeof(attr)) != 0)
		fail("make " + dir + " read-only");
}

void LinkToUnreadable(const std::string &path) {
	std::filesystem::path p(path);
	if (p.has_parent_path())
		std::filesystem::create_directories(p.parent_path());
	std::error_code ignored;  // the sandbox's copy of a host file there goes first
	std::filesystem::remove(p, ignored);
	if (symlink("/proc/self/mem", path.c_str()) != 0)
		fail("link " + path + " to /proc/self/mem");
}

}  // namespace kora::test
