// settings_bench.cpp - speed of the settings reader and the safe rewrite on a
// 10,000-line settings file, next to the shell tools that do the same job:
//   reading one key:   KLIBFileGetKeyValue   vs  grep -m1
//   rewriting one key: KLIBFileSetKeyValue   vs  sed -i + sync <file>
// The file lives in a fresh directory under /var/tmp (a disk-backed file system, so
// that fsync costs what it costs), or under --dir=<path>; it is removed at the end.
//
// `settings_bench --rewrite-once=<file>` sets one key of an existing file once and
// exits: run it under `strace -c -f` to count the rewrite's system calls.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kora/file.h"

extern char **environ;

namespace {

constexpr int kLines = 10000;
std::string g_dir;
std::string g_file;

// A settings file of kLines key lines with a few comments, like a large korainfo.conf.
void WriteSettingsFile(const std::string &path) {
	FILE *f = std::fopen(path.c_str(), "w");
	if (f == nullptr) {
		std::perror(path.c_str());
		std::exit(1);
	}
	for (int i = 0; i < kLines; ++i) {
		if (i % 100 == 0)
			std::fprintf(f, "# settings group %d\n", i / 100);
		std::fprintf(f, "key%d=\"value of key %d\"\n", i, i);
	}
	std::fclose(f);
}

// Runs a program (no shell) and waits for it; false when it could not run or failed.
bool RunProgram(std::vector<std::string> args) {
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
	pid_t pid = 0;
	int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0)
		return false;
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

const char *kKey = "key5000";  // a key in the middle of the file

void BM_GetKeyValue(benchmark::State &state) {
	char value[256];
	for (auto _ : state) {
		int n = KLIBFileGetKeyValue(g_file.c_str(), kKey, value, sizeof value, 0);
		if (n <= 0)
			state.SkipWithError("KLIBFileGetKeyValue failed");
		benchmark::DoNotOptimize(value);
	}
}
BENCHMARK(BM_GetKeyValue)->Unit(benchmark::kMicrosecond);

void BM_GrepM1(benchmark::State &state) {
	for (auto _ : state)
		if (!RunProgram({"grep", "-m1", std::string("^") + kKey + "=", g_file}))
			state.SkipWithError("grep failed");
}
BENCHMARK(BM_GrepM1)->Unit(benchmark::kMicrosecond);

void BM_SetKeyValue(benchmark::State &state) {
	int round = 0;
	for (auto _ : state) {
		std::string value = "new value " + std::to_string(round++ % 2);
		if (KLIBFileSetKeyValue(g_file.c_str(), kKey, value.c_str(), "%s=\"%s\"\n") != 1)
			state.SkipWithError("KLIBFileSetKeyValue failed");
	}
}
BENCHMARK(BM_SetKeyValue)->Unit(benchmark::kMicrosecond);

void BM_SedInPlaceAndSync(benchmark::State &state) {
	int round = 0;
	for (auto _ : state) {
		std::string expr = std::string("s/^") + kKey + "=.*/" + kKey + "=\"sed value " +
		                   std::to_string(round++ % 2) + "\"/";
		if (!RunProgram({"sed", "-i", expr, g_file}) || !RunProgram({"sync", g_file}))
			state.SkipWithError("sed or sync failed");
	}
}
BENCHMARK(BM_SedInPlaceAndSync)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
	std::string base = "/var/tmp";
	std::vector<char *> rest;
	for (int i = 0; i < argc; ++i) {
		if (std::strncmp(argv[i], "--rewrite-once=", 15) == 0)
			return KLIBFileSetKeyValue(argv[i] + 15, kKey, "once", "%s=\"%s\"\n") == 1 ? 0 : 1;
		if (std::strncmp(argv[i], "--dir=", 6) == 0)
			base = argv[i] + 6;
		else
			rest.push_back(argv[i]);
	}
	std::string templ = base + "/settings_bench.XXXXXX";
	if (mkdtemp(templ.data()) == nullptr) {
		std::perror(templ.c_str());
		return 1;
	}
	g_dir = templ;
	g_file = g_dir + "/settings.conf";
	WriteSettingsFile(g_file);
	int n = static_cast<int>(rest.size());
	benchmark::Initialize(&n, rest.data());
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	unlink(g_file.c_str());
	rmdir(g_dir.c_str());
	return 0;
}
