// lines_fixture.cpp - helpers of the line and section writer tests (see the header).
#include "file_lines/lines_fixture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/appliance.hpp"

namespace kora::test {

void PutFile(const char *content, mode_t mode) {
	mkdir(kDir, 0755);
	unlink(kFile);
	if (content != nullptr)
		WriteFile(kFile, content, mode);
}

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

std::string FullTmpfsWith(const std::string &dir, const std::string &content) {
	mkdir(dir.c_str(), 0755);
	if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
		throw std::runtime_error("cannot mount a tmpfs on " + dir);
	std::string path = dir + "/test.conf";
	WriteFile(path, content);
	int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0)
		throw std::runtime_error("cannot create the filler");
	const std::string block(4096, 'x');
	while (write(fd, block.data(), block.size()) > 0) {
	}
	int err = errno;
	// Single bytes until nothing more fits, whatever the last block left.
	while (write(fd, "x", 1) == 1) {
	}
	close(fd);
	if (err != ENOSPC)
		throw std::runtime_error("the filler stopped without ENOSPC");
	return path;
}

std::string EightByteLines(int count) {
	std::string text;
	char line[16];
	for (int i = 0; i < count; ++i) {
		snprintf(line, sizeof line, "k%04d=v\n", i);
		text += line;
	}
	return text;
}

FileIdentity Identify(const char *path) {
	struct stat st {};
	if (stat(path, &st) != 0)
		throw std::runtime_error(std::string("cannot stat ") + path);
	return {st.st_ino, st.st_uid, st.st_gid, st.st_mode};
}

}  // namespace kora::test
