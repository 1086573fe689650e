// appliance.hpp - helpers for tests that run inside the appliance sandbox: write and
// read fixture files at their real appliance paths, read what was sent to syslog,
// run programs (the updater above all) and read the progress file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kora::test {

// Writes `content` to `path`, creating missing directories; sets `mode`. A path
// under /proc or /sys is made writable first (see sandbox/kernel_shadow.hpp).
void WriteFile(const std::string &path, const std::string &content, mode_t mode = 0644);
// The whole file; an empty string when it cannot be read.
std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
// Size of a file, -1 when it does not exist.
long long FileSize(const std::string &path);

struct SyslogLine {
	int priority;         // severity (LOG_ERR ...), facility stripped
	std::string tag;      // program tag ("updater", "kora_test" ...)
	std::string message;  // the text, with one trailing newline removed
};
// Every message sent to /dev/log so far, in order. Waits until the catcher has
// written all of them (it sends a marker through /dev/log and waits for it).
std::vector<SyslogLine> SyslogLines();
std::vector<std::string> SyslogMessages();
// Forgets every message sent so far.
void ClearSyslog();
// True when some message equals `message` exactly.
bool SyslogHas(const std::string &message);
// True when some message contains `part`.
bool SyslogContains(const std::string &part);

struct RunOptions {
	std::string argv0;        // argv[0]; the program path when empty
	std::string cwd;          // working directory; the current one when empty
	long uptime = -1;         // run in a new time namespace with this uptime (seconds)
	std::string stdin_text;   // fed to standard input
};
struct RunResult {
	int status = -1;          // exit status, or 128 + signal
	std::string out;          // standard output
	std::string err;          // standard error
};
// Runs `body` in a forked child (in a time namespace with `uptime` seconds when
// uptime >= 0) and returns its result's low byte as the child's exit status
// (128 + signal when a signal ended it). The child ends with _exit.
int RunInChild(const std::function<int()> &body, long uptime = -1);
// Runs `body(i)` for i = 0 .. n-1 in n forked children at once and waits for all of
// them: the exit statuses, in that order (128 + signal when a signal ended one).
std::vector<int> RunInChildren(int n, const std::function<int(int)> &body);
// Runs `program` with `args` and waits for it.
RunResult Run(const std::string &program, const std::vector<std::string> &args,
              const RunOptions &options = {});
// Path of the updater program of this build.
std::string UpdaterPath();
RunResult RunUpdater(const std::vector<std::string> &args, const RunOptions &options = {});
// The progress file as it stands (the latest line followed by blanks).
std::string ReadProgress();

}  // namespace kora::test
