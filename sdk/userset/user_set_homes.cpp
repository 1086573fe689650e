// user_set_homes.cpp - the home folders of the stored entries, while the main settings
// file enables them ("userHomeEnable"): a renamed account's folder is renamed with it,
// a new account's folder is made and given to it.
//
// A rename is the folder of the name the cache held (not the caller's spelling of it)
// renamed with rename(2), never by a shell command built from names, and never over
// a folder already at the new name (both are then left as they are, logged), on
// every kernel (core/free_name.hpp; a move that cannot be made so is logged). It is
// part of the change that writes the account files, so a kill leaves the folder with
// its account. A new account is given only a folder made for it now, or one that is
// its own already: a folder left at its name by another account (one renamed while
// user homes were off, or deleted) keeps its owner and its files, and this is logged.
// The folder is given through a descriptor opened without following a link, so a link
// planted at its path gives nothing away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "account/account_internal.hpp"
#include "core/fd.hpp"
#include "file/file_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

constexpr char kMainSettings[] = "/etc/korainfo.conf";

std::string home_of(const char *name) { return account::formatted("%s/%s", kHomesRoot, name); }

// A setting that cannot be read counts as off (logged by the reader).
bool homes_enabled() noexcept {
	int answer = 0;
	static_cast<void>(file::check_key_value(kMainSettings, "userHomeEnable", "yes", 0, &answer));
	return answer == 1;
}

// A new home folder's mode, whatever the caller's umask.
constexpr mode_t kHomeMode = 0755;

// Gives the folder to the account when it was just made or is the account's own
// already, and a folder just made its mode (an existing one keeps the mode its user
// gave it); a failure, or a folder of another owner, is logged only.
void give_folder(const std::string &home, const KORAUSER &user, bool made) noexcept {
	UniqueFd dir(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	struct stat st {};
	if (!dir || fstat(dir.get(), &st) != 0) {
		KORA_LOG_ERR("chown user home folder failed.");
		return;
	}
	if (!made && st.st_uid != static_cast<uid_t>(user.uid)) {
		KORA_LOG_ERR("home folder %s belongs to uid %u: not given to %s", home.c_str(),
		             static_cast<unsigned>(st.st_uid), user.szName);
		return;
	}
	if (fchown(dir.get(), static_cast<uid_t>(user.uid), static_cast<gid_t>(user.gid)) != 0)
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

}  // namespace

void plan_home_moves(const SetCall &call, FileChange *change) {
	if (!homes_enabled())
		return;
	for (int i = 0; i < call.n; ++i) {
		const EntryState &entry = call.entries[static_cast<size_t>(i)];
		if (entry.stored && !entry.created && entry.stored_old != call.users[i]->szName)
			(void)change->add_folder_move(home_of(entry.stored_old.c_str()), home_of(call.users[i]->szName));
	}
}

void make_home_folders(const SetCall &call) {
	if (!homes_enabled())
		return;
	for (int i = 0; i < call.n; ++i) {
		const EntryState &entry = call.entries[static_cast<size_t>(i)];
		if (entry.stored && entry.created && !make_folder(*call.users[i]))
			return;
	}
}

}  // namespace kora::userset
