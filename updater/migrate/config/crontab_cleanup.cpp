// crontab_cleanup.cpp - configuration step 9 (every update): two jobs of old builds
// leave /etc/crontab: the database vacuum and the removal of the web logs. Each is
// filtered out with "grep -v", and the crontab is replaced only when grep read it
// whole and its output arrived whole (exit status 0, or 1 for "no line left"); the
// new crontab goes in through the atomic writer (a temporary file of its own beside
// it, owner and mode kept), so a failed grep, a full disk or a planted file can never
// empty the schedules. Each filter runs and replaces the crontab under the
// crontab's own lock, which the library's job writers take too: no job another
// process sets meanwhile is lost. The cron daemon is not signalled. Failures are
// logged only.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/settings_file.hpp"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kCrontab = "/etc/crontab";

struct CrontabFilter {
	const char *command;        // prints the crontab without the job's lines
	const char *filter_failed;  // message when the filter did not run whole
	const char *write_failed;   // message when the crontab could not be replaced
};

const CrontabFilter kFilters[] = {
	{"grep -v 'vacuumdb' /etc/crontab", "Failed to remove vacuumdb from crontab.",
	 "Failed to remove vacuumdb from crontab."},
	{"grep -v '/bin/rm -f /var/log/\\*.html' /etc/crontab",
	 "Failed to remove \"rm -f /var/log/\\*.html\" from crontab.",
	 "Failed to remove \"rm -f /var/log/*.html\" from crontab."},
};

// grep's exit statuses that mean it read everything: lines left (0), none left (1).
bool filter_succeeded(int status) {
	return status != -1 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

// The whole output of `command`; false when it could not be run, its output could
// not be read to the end, or it did not end as filter_succeeded() asks.
bool run_filter(const char *command, std::string *out) {
	FILE *pipe = popen(command, "re");
	if (pipe == nullptr)
		return false;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
		out->append(buf, n);
	bool complete = ferror(pipe) == 0;
	int status = pclose(pipe);
	return complete && filter_succeeded(status);
}

// Puts `contents` in place of the crontab, keeping its owner and mode.
bool replace_crontab(const std::string &contents) {
	struct stat st;
	if (stat(kCrontab, &st) != 0)
		return false;
	kora::AtomicFile out;
	kora::Status written = out.open(kCrontab, kora::FileAttributes::like(st));
	if (written.ok())
		written = out.write(contents.data(), contents.size());
	if (written.ok())
		written = out.commit();
	return written.ok();
}

bool remove_job(const CrontabFilter &filter) {
	kora::SettingsLock lock;
	if (!lock.take(kCrontab).ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource), "%s",
		              filter.write_failed);
		return false;
	}
	std::string filtered;
	if (!run_filter(filter.command, &filtered)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource), "%s",
		              filter.filter_failed);
		return false;
	}
	if (!replace_crontab(filtered)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource), "%s",
		              filter.write_failed);
		return false;
	}
	return true;
}

}  // namespace

int UPDTCleanCrontab(void) {
	bool ok = true;
	for (const CrontabFilter &filter : kFilters)
		ok = remove_job(filter) && ok;
	return ok ? 0 : -1;
}
