// user_set.cpp - KORAUserSetArray and KORAUserSet: accounts created, changed and
// renamed, each change carried into everything that names the user. Runs under
// LOCK_PW, LOCK_GR and LOCK_SMB exclusive from the first cache access to the end.
//
// The order is fixed: every entry into the cache, the download scheduler told, the
// account files written, the share and group lists renamed, the network-backup
// credentials, the home folders to rename and the FTP chroot list; all of them as
// one change of files (core/file_change.hpp), moved in together and finished or
// undone by the next call after a kill; then the guest's AFP switch and the new
// accounts' home folders. What follows the account files never undoes a stored
// account: its failures are logged, except the chroot list's, which is the call's
// result. A call that fails once the caches may hold a change the files never took
// removes them before the locks are released: they are built again from the files.
#include <strings.h>

#include <cstring>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "dbcache/dbcache_internal.hpp"
#include "dlnest/dlnest_internal.hpp"
#include "file/file_internal.hpp"
#include "kora/ftp.h"
#include "kora/netbkp.h"
#include "kora/share.h"
#include "lock/lock_table.hpp"
#include "proc/proc_internal.hpp"
#include "share/share_internal.hpp"
#include "userrename/userrename_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

constexpr int kMapArea = 512;
constexpr int kSchedulerSignal = 10;

unsigned code_of(const Status &st) noexcept { return static_cast<unsigned>(st.code()); }

// The download scheduler rereads its users when the model has the download service.
void tell_download_scheduler() noexcept {
	char value[4] = {};
	int length = 0;
	if (!file::get_key_value("/etc.defaults/korainfo.conf", "support_download", value, sizeof value, 0, &length)
	         .ok() ||
	    length == 0 || strcasecmp(value, "yes") != 0)
		return;
	if (!dlnest::signal_scheduler(kSchedulerSignal).ok())
		KORA_LOG_TEXT(LOG_ERR, "%s (%d)Failed to signal scheduled.", KORA_SOURCE_FILE, __LINE__);
}

// The share and group caches made current from their files before any account
// changes: a build filters their lists through the user cache, and one made after a
// rename would drop the old name before the rename could follow it. Only a call
// that changes an account needs it; a failure shows again, and is logged, when the
// lists follow the renames.
void prepare_lists(const SetCall &call) {
	bool changes = false;
	for (int i = 0; i < call.n; ++i)
		changes = changes || call.old_names[i] != nullptr;
	if (!changes)
		return;
	share::ShareCache shares;
	(void)share::open_share_cache(&shares);
	account::GroupCache groups;
	(void)account::open_group_cache(&groups);
}

// The cache part: every entry stored, then the account files written into the
// change. Ok when an entry was stored and the files were written.
Status store_and_dump(SetCall *call) {
	prepare_lists(*call);
	account::UserCache cache;
	if (Status st = account::open_user_cache(&cache); !st.ok())
		return st;
	store_entries(*cache, call);
	tell_download_scheduler();
	if (call->cache_unsure)
		return call->last_failure;
	if (!call->any_stored())
		return call->last_failure.ok() ? Status::Fail(KLIB_ERR_BAD_PARAMETER) : call->last_failure;
	Status st = account::dump_users(*cache);  // a failure marks the cache stale
	if (!st.ok())
		KORA_LOG_ERR("KORAUserDBDump failed. koraerr=0x%04X", code_of(st));
	return st;
}

// The share and group lists follow the renames; failures are logged only.
void follow_renames(SetCall *call) {
	if (call->map->nItem == 0)
		return;
	if (Status st = guarded([&] { return userrename::rename_in_shares(*call->map); }); !st.ok()) {
		call->failed(st);
		KORA_LOG_ERR("KORAUserModifySmbConf failed. koraerr=0x%04X", code_of(st));
	}
	if (Status st = guarded([&] { return userrename::rename_in_groups(*call->map); }); !st.ok()) {
		call->failed(st);
		KORA_LOG_ERR("KORAUserModifyGroup failed. koraerr=0x%04X", code_of(st));
	}
}


// The guest's AFP switch, once the account files are in.
void follow_guest(SetCall *call) {
	for (int i = 0; i < call->n; ++i) {
		const KORAUSER &user = *call->users[i];
		if (call->entries[static_cast<size_t>(i)].stored && std::strcmp(user.szName, "guest") == 0)
			if (Status st = set_guest_afp(user); !st.ok())
				call->failed(st);
	}
}

Status follow_chroot_list(const SetCall &call, SettingsLock *lock, FileChange *change) {
	return guarded([&] { return rename_in_chroot_list(call.renames, lock, change); });
}

// What a call may change: the three caches and every file that names a user.
Status begin_change(FileChange *change) {
	return dbcache::begin_change(change, {&account::kUserCache, &account::kGroupCache, &share::kShareCache},
	                             {SZF_SHARE_SMB_CONF, SZF_FTP_CHROOT_LIST, SZF_RSYNCD_CONF, SZF_RSYNCD_SECRETS});
}

// Whether the change moved in every file the call's result stands on: the account
// files and the chroot list (the lists' files are logged only).
Status check_moved(const FileChange &change, Status committed, Status chroot) {
	for (const char *path : {SZF_USER_SMBPASSWD, SZF_USER_SHADOW, SZF_USER_PASSWD, SZF_USER_CONF})
		if (change.failed(path)) {
			KORA_LOG_ERR("KORAUserDBDump failed. koraerr=0x%04X", code_of(committed));
			return committed;
		}
	if (!chroot.ok())
		return chroot;
	if (change.failed(SZF_FTP_CHROOT_LIST)) {
		KORA_LOG_ERR("chroot list rename failed!! koraerr=0x%04X", code_of(committed));
		return committed;
	}
	if (!committed.ok())
		KORA_LOG_ERR("the user lists did not follow: koraerr=0x%04X", code_of(committed));
	return Status::Ok();
}

// Everything that names the users, made in one change: the account files, the share
// and group lists, the network-backup credentials, the home folders to rename and the
// chroot list are all prepared, then moved in together.
Status change_users(SetCall *call) {
	BackupCredentials credentials;  // ends after the change: the daemon starts on the new files
	SettingsLock chroot_lock;       // the chroot list's, from its read past the commit
	FileChange change;
	if (Status st = begin_change(&change); !st.ok())
		return st;
	FileChangeScope scope(&change);
	if (Status st = store_and_dump(call); !st.ok()) {
		if (call->any_stored() || call->cache_unsure)
			change.abandon();  // the caches are built again from the unchanged files
		else
			change.discard();  // nothing was stored: the caches stay
		return st;
	}
	follow_renames(call);
	if (Status st = guarded([&] { return credentials.prepare(call, &change); }); !st.ok())
		call->failed(st);
	plan_home_moves(*call, &change);
	Status chroot = follow_chroot_list(*call, &chroot_lock, &change);
	Status committed = change.commit();
	return check_moved(change, committed, chroot);
}

Status set_users_locked(SetCall *call) {
	call->map.reset(KLIBSzHashAlloc(kMapArea));
	if (!call->map)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	call->entries.resize(static_cast<size_t>(call->n));
	if (Status st = change_users(call); !st.ok())
		return st;
	follow_guest(call);
	make_home_folders(*call);
	return Status::Ok();
}

}  // namespace

Status set_users(SetCall *call) {
	return with_locks(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT, [&] { return set_users_locked(call); });
}

}  // namespace kora::userset

extern "C" KORA_EXPORT int KORAUserSetArray(const char *const *rgszOldName, KORAUSER *const *rgpUser, int n) {
	kora::userset::SetCall call(rgszOldName, rgpUser, n);
	kora::Status st;
	if (rgszOldName == nullptr || rgpUser == nullptr || n < 0)
		st = kora::Status::Fail(KLIB_ERR_BAD_PARAMETER);
	else if (n > 0)
		st = kora::guarded([&] { return kora::userset::set_users(&call); });
	// Whatever the outcome: the daemon rereads what it holds of the accounts.
	(void)kora::proc::signal_vexd(KORA_VEXD_SIGNAL_ACCOUNTS);
	if (!st.ok())
		return KORA_FAIL(st);
	// A failed entry's code stays for the caller, as the last code stored.
	if (!call.last_failure.ok())
		KORA_RECORD(call.last_failure);
	return 0;
}

extern "C" KORA_EXPORT int KORAUserSet(const char *szOldName, KORAUSER *pUser) {
	if (pUser == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	return KORAUserSetArray(&szOldName, &pUser, 1);
}
