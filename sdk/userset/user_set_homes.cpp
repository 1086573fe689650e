// user_set_homes.cpp - the home folders of the stored entries, while the main settings
// file enables them ("userHomeEnable"): a new account's folder is made and given to
// it; a renamed account's folder is renamed with it.
//
// The rename is rename(2) of the folder of the name the cache held (not of the
// caller's spelling of it), never a shell command built from names. A folder already
// at the new name is never replaced or nested into: both are left as they are and
// this is logged. The new folder is given to its owner through a descriptor opened
// without following a link, so a link planted at its path gives nothing away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "account/account_internal.hpp"
#include "core/fd.hpp"
#include "kora/file.h"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

constexpr char kMainSettings[] = "/etc/korainfo.conf";

std::string home_of(const char *name) { return account::formatted("%s/%s", kHomesRoot, name); }

bool homes_enabled() noexcept { return KLIBFileCheckKeyValue(kMainSettings, "userHomeEnable", "yes", 0) == 1; }

// A new home folder's mode, whatever the caller's umask.
constexpr mode_t kHomeMode = 0755;

// Gives the folder to the account, and a folder just made its mode (an existing
// one keeps the mode its user gave it); a failure is logged only.
void give_folder(const std::string &home, const KORAUSER &user, bool made) noexcept {
	UniqueFd dir(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	if (!dir || fchown(dir.get(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid)) != 0)
		KORA_LOG_ERR("chown user home folder failed.");
	else if (made && fchmod(dir.get(), kHomeMode) != 0)
		KORA_LOG_ERRNO(LOG_ERR, errno, "chmod user home folder failed: %m");
}

// False when the folder could not be made: the pass stops there.
bool make_folder(const KORAUSER &user) {
	const std::string home = home_of(user.szName);
	const bool made = mkdir(home.c_str(), kHomeMode) == 0;
	if (!made && errno != EEXIST) {
		KORA_LOG_ERRNO(LOG_ERR, errno, "mkdir user home folder failed. errno:%d, message:%m", errno);
		return false;
	}
	give_folder(home, user, made);
	return true;
}

void rename_folder(const std::string &stored_old, const char *name) {
	const std::string from = home_of(stored_old.c_str());
	const std::string to = home_of(name);
	if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
		return;
	const int error = errno;
	if (error == EEXIST)
		KORA_LOG_ERR("home folder %s exists: %s left as it is", to.c_str(), from.c_str());
	else if (error != ENOENT)  // no folder to move
		KORA_LOG_ERRNO(LOG_ERR, error, "rename %s to %s failed: %m", from.c_str(), to.c_str());
}

}  // namespace

void set_home_folders(SetCall *call) {
	if (!homes_enabled())
		return;
	for (int i = 0; i < call->n; ++i) {
		const EntryState &entry = call->entries[static_cast<size_t>(i)];
		const KORAUSER &user = *call->users[i];
		if (!entry.stored)
			continue;
		if (entry.created) {
			if (!make_folder(user))
				return;
		} else if (entry.stored_old != user.szName) {
			rename_folder(entry.stored_old, user.szName);
		}
	}
}

}  // namespace kora::userset
