// squeezecenter_links.cpp - configuration step 19 (fSqueezeCenterLinks): the media
// server package's database error-message files become links to the system's own.
// Only a plain file is replaced: a link already in place or a missing file is left
// alone. Failures are logged only.
#include <unistd.h>

#include <cerrno>

#include "migrate/config/config_steps.h"
#include "report/log.h"
#include "shell/execute.h"

namespace {

using kora::updater::kDriverSource;

struct MessageLink {
	const char *file;
	const char *target;
	const char *remove_failed;
	const char *link_failed;
};

const MessageLink kLinks[] = {
	{"/var/packages/SqueezeCenter/target/MySQL/errmsg.sys",
	 "/usr/kora/mysql/share/mysql/english/errmsg.sys",
	 "Failed to remove errmsg.sys in Squeeze Center.",
	 "Failed to link errmsg.sys in Squeeze Center from system."},
	{"/var/packages/SqueezeCenter/target/MySQL/errmsg.txt", "/usr/kora/mysql/share/mysql/errmsg.txt",
	 "Failed to remove errmsg.txt in Squeeze Center.",
	 "Failed to link errmsg.txt in Squeeze Center from system."},
};

// True when `path` exists and is no symbolic link.
bool is_plain_file(const char *path) {
	char target[2048];
	return readlink(path, target, sizeof(target)) < 0 && errno == EINVAL;
}

bool relink(const MessageLink &link) {
	if (!is_plain_file(link.file))
		return true;
	bool ok = true;
	if (unlink(link.file) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource), "%s",
		              link.remove_failed);
		ok = false;
	}
	char szCmd[2048];
	if (!kora::updater::format_command(szCmd, sizeof(szCmd), "ln -s %s %s", link.target, link.file).ok() ||
	    UPDTExecute(szCmd) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource), "%s", link.link_failed);
		ok = false;
	}
	return ok;
}

}  // namespace

int UPDTRepairSqueezeCenterLinks(void) {
	bool ok = true;
	for (const MessageLink &link : kLinks)
		ok = relink(link) && ok;
	return ok ? 0 : -1;
}
