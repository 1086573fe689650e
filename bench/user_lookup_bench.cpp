// user_lookup_bench.cpp - KORAUserGet by name on the scale fixture (50,000 users,
// 100,000 domain users), cache warm, the public call's lock and cache open
// included, against glibc's getpwnam over the same users in one run: through
// "passwd: files" (the same /etc/passwd) and through "passwd: db files" (the same
// users in /var/lib/misc/passwd.db, written by makedb of libnss-db). Runs inside
// the appliance sandbox (bench/user_lookup_bench.sh starts it there): it writes the
// appliance's account files and nsswitch.conf.
//
// Each getpwnam series runs in a child of its own, so that glibc reads the
// nsswitch.conf written for it. Each figure is the best and the median of several
// rounds, per lookup.
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "account/scale_fixture.hpp"
#include "kora/lock.h"
#include "kora/user.h"
#include "passwd_db.hpp"
#include "rounds.hpp"

namespace {

using kora::bench::Check;
using kora::bench::Clock;
using kora::bench::Figure;
using kora::bench::Seconds;

constexpr int kRounds = 5;
constexpr int kOurs = 20000;
constexpr int kFiles = 200;
constexpr int kDb = 20000;

std::vector<std::string> Names(int count, int users) {
	std::vector<std::string> names;
	for (int i = 0; i < count; ++i)
		names.push_back(kora::test::ScaleUserName(static_cast<int>((i * 7919L) % users)));
	return names;
}

Figure Ours(const std::vector<std::string> &names) {
	KORAUSER *user = nullptr;
	for (int i = 0; i < 100; ++i)  // warm
		Check(KORAUserGet(names[static_cast<size_t>(i)].c_str(), &user) == 0, "KORAUserGet");
	Figure figure = kora::bench::Measure(kRounds, [&] {
		auto start = Clock::now();
		for (const std::string &name : names)
			Check(KORAUserGet(name.c_str(), &user) == 0, "KORAUserGet");
		return Seconds(start) / static_cast<double>(names.size());
	});
	Check(std::strcmp(user->szName, names.back().c_str()) == 0, "KORAUserGet result");
	KORAUserFree(user);
	return figure;
}

// getpwnam of every name in a child that finds `nsswitch` in place.
Figure Glibc(const char *nsswitch, const std::vector<std::string> &names) {
	std::ofstream("/etc/nsswitch.conf") << nsswitch;
	int pipe_fds[2];
	Check(pipe(pipe_fds) == 0, "pipe");
	std::fflush(nullptr);
	const pid_t child = fork();
	if (child == 0) {
		Figure figure = kora::bench::Measure(kRounds, [&] {
			auto start = Clock::now();
			for (const std::string &name : names) {
				const struct passwd *pw = getpwnam(name.c_str());
				if (pw == nullptr || name != pw->pw_name)
					_exit(2);
			}
			return Seconds(start) / static_cast<double>(names.size());
		});
		_exit(write(pipe_fds[1], &figure, sizeof figure) == sizeof figure ? 0 : 1);
	}
	close(pipe_fds[1]);
	Figure figure{};
	const bool got = read(pipe_fds[0], &figure, sizeof figure) == sizeof figure;
	close(pipe_fds[0]);
	int status = 0;
	waitpid(child, &status, 0);
	Check(got && WIFEXITED(status) && WEXITSTATUS(status) == 0, "getpwnam");
	return figure;
}

// The parts of a lookup: the lock taken and released, and the record read from an
// open handle.
Figure LockPair(int count) {
	return kora::bench::Measure(kRounds, [&] {
		auto start = Clock::now();
		for (int i = 0; i < count; ++i) {
			Check(ErrKLIBFileLock(KLIB_LOCK_REQ_PW_SH, KLIB_LOCK_TIMEOUT) == 0, "lock");
			Check(KLIBFileUnlock(LOCK_PW) == 0, "unlock");
		}
		return Seconds(start) / count;
	});
}

Figure OpenHandle(const std::vector<std::string> &names) {
	KORAUSERDB *db = KORAUserDBOpenDefault();
	Check(db != nullptr, "user cache open");
	std::vector<std::string> keys;
	for (const std::string &name : names) {
		std::string key = name;
		for (char &c : key)
			c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
		keys.push_back(key);
	}
	KORAUSER *user = nullptr;
	Figure figure = kora::bench::Measure(kRounds, [&] {
		auto start = Clock::now();
		for (const std::string &key : keys)
			Check(KORAUserDBGet(db, key.c_str(), &user) == 0, "KORAUserDBGet");
		return Seconds(start) / static_cast<double>(keys.size());
	});
	KORAUserFree(user);
	KORAUserDBClose(db);
	return figure;
}

void Report(const char *what, const Figure &figure) {
	std::printf("%-44s best %8.2f us, median %8.2f us a lookup\n", what, figure.best * 1e6, figure.median * 1e6);
}

}  // namespace

int main() {
	kora::test::ScaleSpec spec;
	kora::test::WriteScaleFixture(spec);
	KORAUSERDB *db = KORAUserDBOpenDefault();  // builds the cache: the lookups find it warm
	Check(db != nullptr, "user cache build");
	KORAUserDBClose(db);
	kora::bench::MakePasswdDb();

	const Figure ours = Ours(Names(kOurs, spec.users));
	const Figure files = Glibc("passwd: files\ngroup: files\n", Names(kFiles, spec.users));
	const Figure nss_db = Glibc("passwd: db files\ngroup: files\n", Names(kDb, spec.users));
	const Figure lock = LockPair(kOurs);
	const Figure open_handle = OpenHandle(Names(kOurs, spec.users));
	std::printf("%d users, %d domain users\n", spec.users, spec.domain_users);
	Report("KORAUserGet (lock, cache open, lookup):", ours);
	Report("getpwnam, passwd: files:", files);
	Report("getpwnam, passwd: db files (libnss-db):", nss_db);
	Report("  of which: LOCK_PW shared, taken and released:", lock);
	Report("  of which: KORAUserDBGet on an open handle:", open_handle);
	std::printf("  files / KORAUserGet: %.0fx    db / KORAUserGet: %.2fx\n", files.median / ours.median,
	            nss_db.median / ours.median);
	return 0;
}
