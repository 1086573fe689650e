// user_reopen_bench.cpp - a KORAUserGet that cannot reuse the cache kept from the
// call before (a writer changed the cache in between: the lookup takes its lock,
// opens the cache, checks it against the text files, reads the record and keeps
// it), against glibc's getpwnam through libnss-db ("passwd: db files", the same
// users in /var/lib/misc/passwd.db written by makedb), on the scale fixture (50,000
// users, 100,000 domain users), interleaved in one run inside the appliance sandbox
// (bench/user_reopen_bench.sh starts it there: it writes the appliance's account
// files and nsswitch.conf).
//
// Before each of our lookups the cache's name file gets a new change time (chmod to
// the mode it has), as a writer's store would give it: the kept handle cannot be
// used, while the cache stays current and nothing is rebuilt. getpwnam runs in the
// same process, its module loaded by a first call. Each round times a batch of
// each; the ratio is printed as the median of the rounds and its spread.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "account/scale_fixture.hpp"
#include "kora/user.h"
#include "passwd_db.hpp"
#include "rounds.hpp"

namespace {

using kora::bench::Check;
using kora::bench::Span;

constexpr int kRounds = 21;
constexpr int kBatch = 200;
constexpr char kNameFile[] = "/tmp/.db.user.name.0966";

std::vector<std::string> Names(int count, int users, int round) {
	std::vector<std::string> names;
	for (int i = 0; i < count; ++i)
		names.push_back(kora::test::ScaleUserName(static_cast<int>(((i + round * count) * 7919L) % users)));
	return names;
}

// A new change time of the name file, its mode as it is.
void ChangeTheCache() {
	struct stat st {};
	Check(stat(kNameFile, &st) == 0 && chmod(kNameFile, st.st_mode & 07777) == 0, "chmod the name file");
}

// Our lookups of `names`, each after the cache changed: the processor time of the
// lookups alone, per lookup.
double Ours(const std::vector<std::string> &names) {
	KORAUSER *user = nullptr;
	double cpu = 0;
	for (const std::string &name : names) {
		ChangeTheCache();
		Span span;
		Check(KORAUserGet(name.c_str(), &user) == 0, "KORAUserGet");
		cpu += span.CpuSeconds();
	}
	Check(std::strcmp(user->szName, names.back().c_str()) == 0, "KORAUserGet result");
	KORAUserFree(user);
	return cpu / static_cast<double>(names.size());
}

double Glibc(const std::vector<std::string> &names) {
	double cpu = 0;
	for (const std::string &name : names) {
		Span span;
		const struct passwd *pw = getpwnam(name.c_str());
		cpu += span.CpuSeconds();
		Check(pw != nullptr && name == pw->pw_name, "getpwnam");
	}
	return cpu / static_cast<double>(names.size());
}

}  // namespace

int main() {
	kora::test::ScaleSpec spec;
	kora::test::WriteScaleFixture(spec);
	kora::bench::UsePasswdDb();
	KORAUSER *user = nullptr;
	Check(KORAUserGet(kora::test::ScaleUserName(0).c_str(), &user) == 0, "user cache build");  // built, kept
	KORAUserFree(user);
	Check(getpwnam(kora::test::ScaleUserName(1).c_str()) != nullptr, "getpwnam");  // the module loaded
	std::vector<double> ours, glibc, ratios;
	for (int round = 0; round < kRounds; ++round) {
		const std::vector<std::string> names = Names(kBatch, spec.users, round);
		const double a = Ours(names), b = Glibc(names);
		ours.push_back(a);
		glibc.push_back(b);
		ratios.push_back(a / b);
	}
	std::sort(ours.begin(), ours.end());
	std::sort(glibc.begin(), glibc.end());
	std::sort(ratios.begin(), ratios.end());
	std::printf("%d users, %d domain users; processor time a lookup, medians of %d rounds of %d:\n", spec.users,
	            spec.domain_users, kRounds, kBatch);
	std::printf("  KORAUserGet, the kept cache changed:    %7.2f us\n", ours[ours.size() / 2] * 1e6);
	std::printf("  getpwnam, passwd: db files (libnss-db): %7.2f us\n", glibc[glibc.size() / 2] * 1e6);
	std::printf("  ratio %.2fx [%.2f .. %.2f] (target 2x)\n", ratios[ratios.size() / 2], ratios.front(),
	            ratios.back());
	return 0;
}
