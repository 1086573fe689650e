// file_test_util.hpp - small helpers of the settings-file tests: the error code after
// a call, file identity (to tell "untouched" from "rewritten"), directory listings.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kora/error.h"

namespace kora::test {

// The settings file most cases work on.
inline const std::string kConf = "/etc/test.conf";

// Clears the error state so a test can tell a fresh code from a stale one.
inline void ResetError() { KLIBErrorSetCode(0); }

inline struct stat StatOf(const std::string &path) {
	struct stat st {};
	::lstat(path.c_str(), &st);
	return st;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> DirEntries(const std::string &dir) {
	std::vector<std::string> names;
	if (DIR *d = ::opendir(dir.c_str())) {
		while (dirent *e = ::readdir(d)) {
			std::string name = e->d_name;
			if (name != "." && name != "..")
				names.push_back(name);
		}
		::closedir(d);
	}
	std::sort(names.begin(), names.end());
	return names;
}

// Names in `dir` that look like a temporary file of `base` ("base.XXXXXX").
inline std::vector<std::string> TempFilesOf(const std::string &dir, const std::string &base) {
	std::vector<std::string> found;
	for (const std::string &name : DirEntries(dir))
		if (name.size() == base.size() + 7 && name.compare(0, base.size() + 1, base + ".") == 0)
			found.push_back(name);
	return found;
}

}  // namespace kora::test
