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
//   2. For contrast, the same groups stored one by one with KORAGroupDBSet, which
//      opens the user cache and asks for the domain state for every group.
// Each round renames the user back and forth; only the walks are timed. Each figure
// is the best and the median of several rounds.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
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

constexpr int kRounds = 11;
constexpr int kUsers = 5000;
constexpr int kSizes[] = {500, 1000, 2000};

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

struct WalkTimes {
	double shares, groups;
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
	auto start = Clock::now();
	Check(KORAUserModifySmbConf(map) == 0, "KORAUserModifySmbConf");
	WalkTimes times{Seconds(start), 0};
	start = Clock::now();
	Check(KORAUserModifyGroup(map) == 0, "KORAUserModifyGroup");
	times.groups = Seconds(start);
	KORAShareDBClose(shares);
	KORAGroupDBClose(groups);
	Check(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB) == 0, "unlock");
	KLIBSzHashFree(map);
	return times;
}

// The groups stored one by one with the public writer (each store opens the user
// cache and asks for the domain state), members unchanged.
double StoreEachGroupAlone(int size, const std::string &user) {
	Check(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT) == 0, "locks");
	KORAGROUPDB *groups = KORAGroupDBOpenDefault();
	Check(groups != nullptr, "group cache");
	auto start = Clock::now();
	for (int i = 0; i < size; ++i) {
		const std::string name = "rg" + std::to_string(i), key = Upper(name);
		std::string other = kora::test::ScaleUserName(1 + i % (kUsers - 1)), renamed = user;
		char *members[] = {other.data(), renamed.data(), nullptr};
		KORAGROUP *group = nullptr;
		Check(KORAGroupAlloc2(&group, name.c_str(), 70000 + i, members) == 0, "group record");
		Check(KORAGroupDBSet(groups, key.c_str(), static_cast<int>(key.size()), group) == 0, "KORAGroupDBSet");
		KORAGroupFree(group);
	}
	double seconds = Seconds(start);
	KORAGroupDBClose(groups);
	Check(KLIBFileUnlock(LOCK_PW | LOCK_GR | LOCK_SMB) == 0, "unlock");
	return seconds;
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
	std::printf("user rename through the lists, %d users (best and median of %d rounds):\n", kUsers, kRounds);
	double previous = 0;
	int previous_size = 0;
	int at = 0;  // the name the user has now
	for (int size : kSizes) {
		WriteLists(size, names[at]);
		(void)RenameOnce(names[at], names[1 - at]);  // warm: the caches built, the files read once
		at = 1 - at;
		std::vector<double> shares, groups;
		for (int round = 0; round < kRounds; ++round, at = 1 - at) {
			WalkTimes times = RenameOnce(names[at], names[1 - at]);
			shares.push_back(times.shares);
			groups.push_back(times.groups);
		}
		Figure share_walk = FigureOf(shares), group_walk = FigureOf(groups);
		Figure alone = kora::bench::Measure(3, [&] { return StoreEachGroupAlone(size, names[at]); });
		const double total = share_walk.median + group_walk.median;
		std::printf("  %4d groups and shares: shares median %6.1f ms (best %6.1f), groups median %6.1f ms "
		            "(best %6.1f), %5.1f us a record",
		            size, share_walk.median * 1e3, share_walk.best * 1e3, group_walk.median * 1e3,
		            group_walk.best * 1e3, total / (2 * size) * 1e6);
		if (previous_size > 0)
			std::printf(", %5.1f us for each record added", (total - previous) / (2 * (size - previous_size)) * 1e6);
		std::printf("; groups stored one by one %7.1f ms\n", alone.median * 1e3);
		previous = total;
		previous_size = size;
	}
	return 0;
}
