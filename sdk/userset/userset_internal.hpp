// userset_internal.hpp - what the user setter's files share: the working state of one
// call of KORAUserSetArray, its passes, and the password setter.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "core/status.hpp"
#include "kora/hash.h"
#include "kora/user.h"
#include "netbkp/netbkp_internal.hpp"

namespace kora::userset {

// The homes root every user's home folder lies in ("%s/%s" with the name).
inline constexpr char kHomesRoot[] = "/var/services/homes";

// ---- One call of the setter ------------------------------------------------------------

struct FreeHash {
	void operator()(KLIBSZHASH *hash) const noexcept { KLIBSzHashFree(hash); }
};
using RenameMap = std::unique_ptr<KLIBSZHASH, FreeHash>;

// What the passes after the first need to know of one entry.
struct EntryState {
	bool stored = false;     // the cache took the entry whole
	bool created = false;    // a new account (no old name)
	std::string stored_old;  // a change: the old account's name as the cache held it
};

// One account renamed by a call: its name as stored when the call began, and the
// name it has at the end.
struct Rename {
	std::string original;
	std::string final_name;
};

// The arrays of a call and its working state.
struct SetCall {
	const char *const *old_names;  // n entries, NULL for a new account
	KORAUSER *const *users;        // n records, NULL entries are refused
	int n;
	std::vector<EntryState> entries;  // n
	// Upper-cased old name -> new name of every stored change; after the first pass
	// the renames the lists follow, each account's original name to its final one.
	RenameMap map;
	// The same renames, in the order of their first entries.
	std::vector<Rename> renames;
	// The last failure of an entry or a step: the error state holds it at the end,
	// also when the call succeeds.
	Status last_failure;
	// The cache may hold a change that no entry accounts for (an undo that failed):
	// the account files must not be written from it.
	bool cache_unsure = false;

	bool any_stored() const noexcept {
		for (const EntryState &entry : entries)
			if (entry.stored)
				return true;
		return false;
	}
	SetCall(const char *const *old, KORAUSER *const *records, int count) noexcept
	    : old_names(old), users(records), n(count) {}
	// Notes a failure, logged where it happened.
	void failed(Status st) noexcept { last_failure = st; }
};

// KORAUserSetArray's work for n > 0, under the account locks it takes: Ok when an
// entry was stored, the account files were written and the chroot list followed.
Status set_users(SetCall *call);

// The first pass (user_set_entries.cpp): each entry stored in the open cache on its
// own, a failure logged and noted in call->last_failure; then the map and the
// renames hold each renamed account's original and final name.
void store_entries(const KORAUSERDB &db, SetCall *call);

// The guest's AFP switch (user_set_afp.cpp): the "-uamlist" modules of afpd.conf
// follow whether the guest has a password. Failures are logged.
Status set_guest_afp(const KORAUSER &guest);

// The network-backup credentials and the group smmsp of the stored entries
// (user_set_netbkp.cpp): the rsync daemon's files, copied under their lock, take
// every entry's change and are handed to the setter's change of files; the daemon
// is stopped first and started again when this object ends (after the change's
// commit), the files' lock released then. Failures of an entry are logged and
// noted in the call.
class BackupCredentials {
 public:
	BackupCredentials() noexcept = default;
	BackupCredentials(const BackupCredentials &) = delete;
	BackupCredentials &operator=(const BackupCredentials &) = delete;
	~BackupCredentials();
	// Nothing when no stored entry's old or new name is an rsync account.
	Status prepare(SetCall *call, FileChange *change);

 private:
	netbkp::Staged staged_;
	bool prepared_ = false;
};

// The home folders of the stored entries (user_set_homes.cpp), when the main
// settings file enables them: a renamed account's folder follows it, renamed by the
// change with the account files; a new account's folder is made once they are in.
void plan_home_moves(const SetCall &call, FileChange *change);
void make_home_folders(const SetCall &call);

// The renames carried into the FTP chroot list (user_chroot_list_rename.cpp): a
// listed old name (any case) leaves it, its new name joins it, in one new list
// written in place, or handed to `change` (may be NULL). The list's lock is taken
// into `lock` before the list is read: with a change, keep it until the change's
// commit has moved the new list in.
Status rename_in_chroot_list(const std::vector<Rename> &renames, SettingsLock *lock, FileChange *change = nullptr);

// ---- The password setter ------------------------------------------------------------------

// The precomputed hashes of one call of KORAUserSetPasswd, n entries each.
struct PasswdArrays {
	KORAUSER *const *users;
	const char *const *hashes;  // account password hashes (the shadow field)
	const char *const *lm;      // LM hash texts
	const char *const *nt;      // NT hash texts
	int n;
};

// KORAUserSetPasswd's work under LOCK_PW exclusive: Ok when at least one entry was
// stored and the account files were written. A failure after the cache took a
// change marks it stale before the lock is released.
Status set_passwords(const PasswdArrays &arrays);

}  // namespace kora::userset
