// proc_probe.cpp - a program for the process runner tests. It writes what it was
// started with to /tmp/probe.report and then does what /tmp/probe.action says:
// "exit N" (the default is "exit 0"), "kill" (SIGKILL itself), "sleep MS N"
// (sleep, then exit N).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

std::string link_of(const std::string &path) {
	char buf[PATH_MAX];
	ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
	return n < 0 ? "?" : std::string(buf, static_cast<size_t>(n));
}

void write_report(int argc, char **argv) {
	FILE *out = fopen("/tmp/probe.report", "w");
	if (out == nullptr)
		_exit(120);
	fprintf(out, "argc=%d\n", argc);
	for (int i = 0; i < argc; ++i)
		fprintf(out, "argv%d=%s\n", i, argv[i]);
	int env = 0;
	for (char **e = environ; e != nullptr && *e != nullptr; ++e)
		++env;
	fprintf(out, "env=%d\n", env);
	char cwd[PATH_MAX];
	fprintf(out, "cwd=%s\n", getcwd(cwd, sizeof(cwd)) ? cwd : "?");
	fprintf(out, "session_leader=%d\n", getsid(0) == getpid() ? 1 : 0);
	// Every descriptor but the report itself and the directory being read.
	DIR *dir = opendir("/proc/self/fd");
	if (dir != nullptr) {
		const int skip[] = {fileno(out), dirfd(dir)};
		while (dirent *ent = readdir(dir)) {
			if (ent->d_name[0] == '.')
				continue;
			int fd = atoi(ent->d_name);
			if (fd == skip[0] || fd == skip[1])
				continue;
			fprintf(out, "fd%d=%s\n", fd, link_of(std::string("/proc/self/fd/") + ent->d_name).c_str());
		}
		closedir(dir);
	}
	fclose(out);
}

}  // namespace

int main(int argc, char **argv) {
	write_report(argc, argv);
	char action[64] = "exit 0";
	if (FILE *in = fopen("/tmp/probe.action", "r")) {
		if (fgets(action, sizeof(action), in) == nullptr)
			strcpy(action, "exit 0");
		fclose(in);
	}
	int code = 0, ms = 0;
	if (strncmp(action, "kill", 4) == 0)
		raise(SIGKILL);
	if (sscanf(action, "sleep %d %d", &ms, &code) == 2) {
		usleep(static_cast<useconds_t>(ms) * 1000);
		return code;
	}
	if (sscanf(action, "exit %d", &code) == 1)
		return code;
	return 0;
}
