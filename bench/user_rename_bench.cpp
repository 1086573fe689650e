// user_rename_bench.cpp - a user rename carried into the share lists and the group
// member lists, with the user in 500, 1,000 and 2,000 groups and as many shares, over
// a 5,000-user account cache, in one run. Runs inside the appliance sandbox
// (bench/user_rename_bench.sh starts it there): it writes the appliance's account
// files and smb.conf.
//
//   1. The two walks of one rename (KORAUserModifySmbConf, KORAUserModifyGroup): the
//      group stores check their members against one user cache opened, and one
//      domain state asked (which reads smb.conf), for the whole walk, so the time
//      grows with the number of records and no faster.
//   2. The floor, in the same rounds: the same rename made in copies of /etc/group
//      and smb.conf alone (read, every list entry of the name renamed, written to a
//      temporary file, synced, renamed in, the directory synced). The ratio of each
//      round is printed as its median and spread.
// Each round renames the user back and forth; only the walks are timed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "account/scale_fixture.hpp"
#include "kora/group.h"
#include "kora/hash.h"
#include "kora/lock.h"
#include "kora/share.h"
#include "kora/user.h"
#include "rounds.hpp"

namespace {

using kora::bench::Check;
using kora::bench::Clock;
using kora::bench::Figure;
using kora::bench::Seconds;

constexpr int kRounds = 21;
constexpr int kUsers = 5000;
constexpr int kSizes[] = {500, 1000, 2000};
constexpr const char *kFloorGroup = "/etc/group.floor";
constexpr const char *kFloorConf = "/usr/kora/etc/smb.conf.floor";

void Write(const char *path, const std::string &text) {
	FILE *out = std::fopen(path, "w");
	Check(out != nullptr, path);
	Check(std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fclose(out) == 0, path);
}

// `size` groups and `size` shares, each naming `user` beside another user.
void WriteLists(int size, const std::string &user) {
	std::string group = "#$_@GID__INDEX@_$65536$\nusers:x:100:" + user + "\n";
	std::string conf = "[global]\nworkgroup = CORP\nrealm = CORP.EXAMPLE\nsecurity = ads\n";
	for (int i = 0; i < size; ++i) {
		const std::string other = kora::test::ScaleUserName(1 + i % (kUsers - 1)), n = std::to_string(i);
		group += "rg" + n + ":x:" + std::to_string(70000 + i) + ":" + other + "," + user + "\n";
		conf += "[s" + n + "]\npath = /volume1/s" + n + "\nwrite list = " + user + "," + other + "\nread list = " +
		        other + "\nguest ok = no\nwriteable = no\n";
	}
	Write("/etc/group", group);
	Write("/usr/kora/etc/smb.conf", conf);
}

std::string Upper(std::string name) {
	for (char &c : name)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	return name;
}

// The user renamed in the user cache and files, as the setter does before the walks.
void RenameInUserCache(const std::string &from, const std::string &to) {
	KORAUSERDB *users = KORAUserDBOpenDefault();
	Check(users != nullptr, "user cache");
	KORAUSER *user = nullptr;
	const std::string key = Upper(from);
	Check(KORAUserDBGet(users, key.c_str(), &user) == 0, "user lookup");
	std::string name = to;
	user->szName = name.data();
	Check(KORAUserDBSet(users, key.c_str(), static_cast<int>(key.size()), user) == 0, "user rename");
	Check(KORAUserDBDump(users) == 0, "user dump");
	KORAUserFree(user);
	KORAUserDBClose(users);
}

// What one stretch took, in wall and processor time.
struct Took {
	double wall = 0, cpu = 0;
	Took operator+(const Took &other) const { return {wall + other.wall, cpu + other.cpu}; }
};
Took Since(const kora::bench::Span &span) { return {span.WallSeconds(), span.CpuSeconds()}; }

struct WalkTimes {
	Took shares, groups;
};

// One rename from -> to; the walks' times.
WalkTimes RenameOnce(const std::string &from, const std::string &to) {
	PKLIBSZHASH map = KLIBSzHashAlloc(512);
	Check(map != nullptr && KLIBSzHashSetValue(&map, Upper(from).c_str(), to.c_str()) >= 0, "rename map");
	Check(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT) == 0, "locks");
	KORASHAREDB *shares = KORAShareDBOpenDefault();
	KORAGROUPDB *groups = KORAGroupDBOpenDefault();
	Check(shares != nullptr && groups != nullptr, "share and group caches");
	RenameInUserCache(from, to);
	WalkTimes times;
	kora::bench::Span span;
	Check(KORAUserModifySmbConf(map) == 0, "KORAUserModifySmbConf");
	times.shares = Since(span);
	span = kora::bench::Span();
	Check(KORAUserModifyGroup(map) == 0, "KORAUserModifyGroup");
	times.groups = Since(span);
	KORAShareDBClose(shares);
	KORAGroupDBClose(groups);
	Check(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB) == 0, "unlock");
	KLIBSzHashFree(map);
	return times;
}

// The floor: the rename made in the two text files alone, as the plainest program
// would make it: each file read whole, every list entry that is the old name given
// the new one (the member lists of /etc/group, the user lists of smb.conf), and the
// file put in place as a careful writer must (a temporary file written, synced,
// renamed over it, the directory synced). It works on copies beside the real files
// (the same file system), so that the caches never see it.
std::string ReadWhole(const std::string &path) {
	std::string text;
	FILE *in = std::fopen(path.c_str(), "r");
	Check(in != nullptr, path.c_str());
	char buffer[65536];
	for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
		text.append(buffer, got);
	std::fclose(in);
	return text;
}

void WriteInPlace(const std::string &path, const std::string &text) {
	const std::string temp = path + ".new";
	const std::string dir = path.substr(0, path.rfind('/'));
	int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	Check(fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0 &&
	          close(fd) == 0 && rename(temp.c_str(), path.c_str()) == 0,
	      "floor write");
	int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	Check(dir_fd >= 0 && fsync(dir_fd) == 0 && close(dir_fd) == 0, "floor directory sync");
}

// `list` (entries separated by ',', blanks around them ignored) with every entry
// `from` renamed, appended to *out.
void RenameInList(std::string_view list, std::string_view from, std::string_view to, std::string *out) {
	for (;;) {
		const size_t end = list.find(',');
		std::string_view entry = list.substr(0, end);
		std::string_view bare = entry;
		while (!bare.empty() && bare.front() == ' ')
			bare.remove_prefix(1);
		while (!bare.empty() && bare.back() == ' ')
			bare.remove_suffix(1);
		out->append(bare == from ? to : entry);
		if (end == std::string_view::npos)
			return;
		out->push_back(',');
		list.remove_prefix(end + 1);
	}
}

// The lines of `text` each through `line_of(line, out)`, into a new text.
template <typename LineOf>
std::string EachLine(std::string_view text, LineOf line_of) {
	std::string out;
	out.reserve(text.size() + text.size() / 8);
	while (!text.empty()) {
		const size_t end = text.find('\n');
		line_of(text.substr(0, end), &out);
		out.push_back('\n');
		if (end == std::string_view::npos)
			break;
		text.remove_prefix(end + 1);
	}
	return out;
}

Took RenameInTextsAlone(const std::string &group, const std::string &conf, const std::string &from,
                        const std::string &to) {
	kora::bench::Span span;
	WriteInPlace(group, EachLine(ReadWhole(group), [&](std::string_view line, std::string *out) {
		size_t members = line.find(':');
		for (int i = 0; i < 2 && members != std::string_view::npos; ++i)
			members = line.find(':', members + 1);
		if (line.starts_with("#") || members == std::string_view::npos) {
			out->append(line);
			return;
		}
		out->append(line.substr(0, members + 1));
		RenameInList(line.substr(members + 1), from, to, out);
	}));
	WriteInPlace(conf, EachLine(ReadWhole(conf), [&](std::string_view line, std::string *out) {
		const size_t equals = line.find('=');
		const std::string_view key = line.substr(0, equals);
		if (equals == std::string_view::npos ||
		    (key.find("write list") == std::string_view::npos && key.find("read list") == std::string_view::npos &&
		     key.find("invalid users") == std::string_view::npos)) {
			out->append(line);
			return;
		}
		out->append(line.substr(0, equals + 1));
		RenameInList(line.substr(equals + 1), from, to, out);
	}));
	return Since(span);
}

// The best and the median of times taken.
Figure FigureOf(std::vector<double> times) {
	std::sort(times.begin(), times.end());
	return {times.front(), times[times.size() / 2]};
}

}  // namespace

int main() {
	kora::test::ScaleSpec spec;
	spec.users = kUsers;
	spec.domain_users = 1000;
	spec.domain_groups = 100;
	spec.groups = 0;
	spec.big_groups = 0;
	kora::test::WriteScaleFixture(spec);
	const std::string names[2] = {kora::test::ScaleUserName(0), kora::test::ScaleUserName(0) + "_renamed"};
	std::printf("user rename through the lists, %d users: the two walks (KORAUserModifySmbConf,\n"
	            "KORAUserModifyGroup) against the same rename in /etc/group and smb.conf alone,\n"
	            "interleaved; medians of %d rounds, each ratio's spread over the rounds in brackets;\n"
	            "cpu: this thread's processor time (system calls included), which a loaded machine\n"
	            "does not inflate as it does the wall time:\n",
	            kUsers, kRounds);
	int at = 0;  // the name the user has now
	for (int size : kSizes) {
		WriteLists(size, names[at]);
		(void)RenameOnce(names[at], names[1 - at]);  // warm: the caches built, the files read once
		at = 1 - at;
		WriteInPlace(kFloorGroup, ReadWhole("/etc/group"));  // the floor's copies, named as the files are
		WriteInPlace(kFloorConf, ReadWhole("/usr/kora/etc/smb.conf"));
		std::vector<double> walls, cpus, wall_ratios, cpu_ratios;
		for (int round = 0; round < kRounds; ++round, at = 1 - at) {
			WalkTimes times = RenameOnce(names[at], names[1 - at]);
			const Took floor = RenameInTextsAlone(kFloorGroup, kFloorConf, names[1 - at], names[at]);
			const Took walks = times.shares + times.groups;
			walls.push_back(walks.wall);
			cpus.push_back(walks.cpu);
			wall_ratios.push_back(walks.wall / floor.wall);
			cpu_ratios.push_back(walks.cpu / floor.cpu);
		}
		const Figure wall = FigureOf(walls), cpu = FigureOf(cpus), wall_ratio = FigureOf(wall_ratios),
		             cpu_ratio = FigureOf(cpu_ratios);
		std::sort(wall_ratios.begin(), wall_ratios.end());
		std::sort(cpu_ratios.begin(), cpu_ratios.end());
		std::printf("  %4d groups and shares: walks %6.2f ms wall, %6.2f ms cpu (%4.2f us a record); "
		            "ratio wall %5.1fx [%.1f .. %.1f], cpu %5.1fx [%.1f .. %.1f]\n",
		            size, wall.median * 1e3, cpu.median * 1e3, cpu.median / (2 * size) * 1e6, wall_ratio.median,
		            wall_ratios.front(), wall_ratios.back(), cpu_ratio.median, cpu_ratios.front(), cpu_ratios.back());
	}
	return 0;
}
