// user_first_lookup_bench.cpp - the first KORAUserGet of a fresh process against the
// first getpwnam of a fresh process through libnss-db ("passwd: db files", the same
// users in /var/lib/misc/passwd.db written by makedb; the module's load included),
// on the scale fixture (50,000 users, 100,000 domain users), the cache built and
// current, interleaved in one run inside the appliance sandbox
// (bench/user_first_lookup_bench.sh starts it there: it writes the appliance's
// account files and nsswitch.conf).
//
// Each sample is a new process (this program run again with "ours NAME" or "glibc
// NAME") that times its one call from inside, in processor time and wall time, and
// reports it; the two kinds alternate, and each pair gives a ratio. The medians and
// the ratios' spread are printed.
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "account/scale_fixture.hpp"
#include "kora/user.h"
#include "passwd_db.hpp"
#include "rounds.hpp"

extern char **environ;

namespace {

using kora::bench::Check;
using kora::bench::Span;

constexpr int kRounds = 41;

// The child: one call, its processor and wall time printed on stdout.
int Child(const char *kind, const char *name) {
	Span span;
	bool found = false;
	if (std::strcmp(kind, "ours") == 0) {
		KORAUSER *user = nullptr;
		found = KORAUserGet(name, &user) == 0 && std::strcmp(user->szName, name) == 0;
		const double cpu = span.CpuSeconds(), wall = span.WallSeconds();
		KORAUserFree(user);
		std::printf("%.9f %.9f\n", cpu, wall);
	} else {
		const struct passwd *pw = getpwnam(name);
		found = pw != nullptr && std::strcmp(pw->pw_name, name) == 0;
		std::printf("%.9f %.9f\n", span.CpuSeconds(), span.WallSeconds());
	}
	return found ? 0 : 1;
}

struct Sample {
	double cpu, wall;
};

// Runs this program as a child of `kind` for `name`; its sample.
Sample Spawn(const char *self, const char *kind, const std::string &name) {
	int fds[2];
	Check(pipe(fds) == 0, "pipe");
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	char *argv[] = {const_cast<char *>(self), const_cast<char *>(kind), const_cast<char *>(name.c_str()), nullptr};
	pid_t child = 0;
	Check(posix_spawn(&child, self, &actions, nullptr, argv, environ) == 0, "posix_spawn");
	posix_spawn_file_actions_destroy(&actions);
	close(fds[1]);
	char text[128] = {};
	ssize_t got = read(fds[0], text, sizeof text - 1);
	close(fds[0]);
	int status = 0;
	waitpid(child, &status, 0);
	Sample sample{};
	Check(got > 0 && std::sscanf(text, "%lf %lf", &sample.cpu, &sample.wall) == 2 && WIFEXITED(status) &&
	          WEXITSTATUS(status) == 0,
	      kind);
	return sample;
}

double Median(std::vector<double> values) {
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
	if (argc == 3)
		return Child(argv[1], argv[2]);
	kora::test::ScaleSpec spec;
	kora::test::WriteScaleFixture(spec);
	kora::bench::UsePasswdDb();
	KORAUSER *user = nullptr;
	Check(KORAUserGet(kora::test::ScaleUserName(0).c_str(), &user) == 0, "user cache build");
	KORAUserFree(user);
	std::vector<double> ours_cpu, ours_wall, glibc_cpu, glibc_wall, cpu_ratios, wall_ratios;
	for (int round = 0; round < kRounds; ++round) {
		const std::string name = kora::test::ScaleUserName(static_cast<int>((round * 7919L) % spec.users));
		const Sample a = Spawn("/proc/self/exe", "ours", name), b = Spawn("/proc/self/exe", "glibc", name);
		ours_cpu.push_back(a.cpu);
		ours_wall.push_back(a.wall);
		glibc_cpu.push_back(b.cpu);
		glibc_wall.push_back(b.wall);
		cpu_ratios.push_back(a.cpu / b.cpu);
		wall_ratios.push_back(a.wall / b.wall);
	}
	std::sort(cpu_ratios.begin(), cpu_ratios.end());
	std::sort(wall_ratios.begin(), wall_ratios.end());
	std::printf("%d users, %d domain users; the first call of a fresh process, medians of %d pairs:\n", spec.users,
	            spec.domain_users, kRounds);
	std::printf("  KORAUserGet:                        cpu %7.1f us, wall %7.1f us\n", Median(ours_cpu) * 1e6,
	            Median(ours_wall) * 1e6);
	std::printf("  getpwnam, passwd: db files:         cpu %7.1f us, wall %7.1f us\n", Median(glibc_cpu) * 1e6,
	            Median(glibc_wall) * 1e6);
	std::printf("  ratio cpu %.2fx [%.2f .. %.2f], wall %.2fx [%.2f .. %.2f] (target 1.0x)\n",
	            cpu_ratios[cpu_ratios.size() / 2], cpu_ratios.front(), cpu_ratios.back(),
	            wall_ratios[wall_ratios.size() / 2], wall_ratios.front(), wall_ratios.back());
	return 0;
}
