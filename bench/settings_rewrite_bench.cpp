// settings_rewrite_bench.cpp - one key of a 464 KB, 10,100-line settings file set
// with KLIBFileSetKeyValue, against the least that any safe replacement of the same
// bytes costs on the same file system: write them to a new file, fsync it, rename
// it over the old one, fsync the directory.
//
//   settings_rewrite_bench [--dir=PATH ...] [--pairs=N] [--rounds=N]
//
// Each --dir is a directory on the file system to measure (default: /var/tmp, a
// disk-backed one, and /dev/shm, a tmpfs); the files live in a fresh directory
// made there and removed at the end. Key settings and raw replacements alternate
// one by one, so both see the same machine; each round gives the median time of
// each and their ratio; printed are the medians over the rounds, the median ratio
// and its spread (least, greatest).
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kora/file.h"
#include "rounds.hpp"

namespace {

using kora::bench::Check;
using kora::bench::Clock;
using kora::bench::Seconds;

constexpr int kKeys = 10000;
constexpr char kKey[] = "key5000";  // a key in the middle of the file

double Median(std::vector<double> v) {
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

// 10,000 key lines and 100 comments, 464 KB, like a large korainfo.conf.
std::string SettingsText() {
	std::string text;
	char line[128];
	for (int i = 0; i < kKeys; ++i) {
		if (i % 100 == 0) {
			std::snprintf(line, sizeof line, "# settings group %d\n", i / 100);
			text += line;
		}
		std::snprintf(line, sizeof line, "key%d=\"value of key %d, a longer text, ok\"\n", i, i);
		text += line;
	}
	return text;
}

void WriteFile(const std::string &path, const std::string &text) {
	FILE *out = std::fopen(path.c_str(), "w");
	Check(out != nullptr, path.c_str());
	Check(std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fclose(out) == 0, path.c_str());
}

// The raw work of a safe replacement of `path` by `text`.
void RawReplace(const std::string &dir, const std::string &path, const std::string &text) {
	const std::string temp = path + ".new";
	const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
	Check(fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "raw write");
	Check(fsync(fd) == 0 && close(fd) == 0, "raw fsync");
	Check(rename(temp.c_str(), path.c_str()) == 0, "raw rename");
	const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	Check(dfd >= 0 && fsync(dfd) == 0 && close(dfd) == 0, "raw directory fsync");
}

const char *FileSystemName(const std::string &dir) {
	struct statfs fs{};
	if (statfs(dir.c_str(), &fs) != 0)
		return "?";
	switch (fs.f_type) {
	case 0xEF53:
		return "ext4";
	case 0x01021994:
		return "tmpfs";
	default:
		return "other";
	}
}

void Measure(const std::string &base, int pairs, int rounds) {
	std::string dir = base + "/settings_rewrite_bench.XXXXXX";
	Check(mkdtemp(dir.data()) != nullptr, dir.c_str());
	const std::string conf = dir + "/settings.conf", raw = dir + "/raw.conf";
	const std::string text = SettingsText();
	WriteFile(conf, text);
	WriteFile(raw, text);
	std::vector<double> lib, floor, ratio;
	int n = 0;
	for (int round = 0; round < rounds; ++round) {
		std::vector<double> lib_times, raw_times;
		for (int i = 0; i < pairs; ++i, ++n) {
			const std::string value = "value of key 5000, round " + std::to_string(n % 10);
			Clock::time_point start = Clock::now();
			Check(KLIBFileSetKeyValue(conf.c_str(), kKey, value.c_str(), "%s=\"%s\"\n") == 1, "KLIBFileSetKeyValue");
			lib_times.push_back(Seconds(start) * 1e6);
			start = Clock::now();
			RawReplace(dir, raw, text);
			raw_times.push_back(Seconds(start) * 1e6);
		}
		lib.push_back(Median(lib_times));
		floor.push_back(Median(raw_times));
		ratio.push_back(lib.back() / floor.back());
	}
	std::sort(ratio.begin(), ratio.end());
	std::printf("%-6s %-28s %8zu %12.1f %12.1f %7.2f %9.2f-%.2f\n", FileSystemName(dir), base.c_str(), text.size(),
	            Median(lib), Median(floor), Median(ratio), ratio.front(), ratio.back());
	unlink(conf.c_str());
	unlink(raw.c_str());
	rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char **argv) {
	std::vector<std::string> dirs;
	int pairs = 0, rounds = 9;
	for (int i = 1; i < argc; ++i) {
		if (std::strncmp(argv[i], "--dir=", 6) == 0)
			dirs.push_back(argv[i] + 6);
		else if (std::strncmp(argv[i], "--pairs=", 8) == 0)
			pairs = std::atoi(argv[i] + 8);
		else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
			rounds = std::atoi(argv[i] + 9);
		else {
			std::fprintf(stderr, "usage: %s [--dir=PATH ...] [--pairs=N] [--rounds=N]\n", argv[0]);
			return 2;
		}
	}
	if (dirs.empty())
		dirs = {"/var/tmp", "/dev/shm"};
	std::printf("%-6s %-28s %8s %12s %12s %7s %16s\n", "fs", "directory", "bytes", "set key (us)", "raw (us)",
	            "ratio", "ratio min-max");
	for (const std::string &dir : dirs) {
		// Fewer pairs where a sync goes to a disk (milliseconds each).
		const int n = pairs > 0 ? pairs : std::string(FileSystemName(dir)) == "tmpfs" ? 200 : 20;
		Measure(dir, n, rounds);
	}
	return 0;
}
