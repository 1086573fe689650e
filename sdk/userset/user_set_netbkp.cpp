// user_set_netbkp.cpp - the network-backup side of the stored entries: the rsync
// accounts (root, admin, rsync) keep their secret in the rsync daemon's files and
// their membership of the group smmsp in step with the account's name and password.
//
// The daemon's files are written as part of the setter's change of several files
// (netbkp::Staged): their copies take every entry's change in turn and are moved in
// with the account files; the daemon is stopped before and started after.
//
// The secret is the password's one-way form and its reversible form in Base64,
// joined with "|" (every scrambled byte encoded, NUL bytes included). An entry whose
// password field still holds the stored MD5-crypt hash has no password to make a
// secret of: an rsync account keeps the secret it has (under its old name), and an
// account renamed to an rsync name keeps the secret that name has, or gets none
// (logged): a secret made from the hash text could never be matched by a client.
#include <strings.h>

#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "groupset/groupset_internal.hpp"
#include "kora/group.h"
#include "kora/netbkp.h"
#include "kora/str.h"
#include "netbkp/netbkp_internal.hpp"
#include "scramble/scramble_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

constexpr int kSecretBuffer = 3074;
constexpr int kFormBuffer = 769;

// The one-way and reversible forms of a new password.
Status new_secret(const char *password, std::string *secret) {
	char one_way[kFormBuffer] = {};
	char reversible[kFormBuffer] = {};
	if (Status st = netbkp::crypt_pass(password, one_way, sizeof one_way); !st.ok())
		return st;
	if (Status st = scramble::str_crypt(password, reversible, sizeof reversible); !st.ok())
		return st;
	// The scrambled bytes may hold NUL: all of them, the password's length, are
	// encoded, or the form could not be turned back into the password.
	const size_t length = std::strlen(password);
	std::string base64(KLIB_BASE64_TEXT_LEN(length) + 1, '\0');
	if (KLIBBase64EncodeBytes(reversible, length, base64.data(), base64.size()) < 0) {
		// The text's size is measured above: a refusal can only be that of the size.
		KORA_LOG_ERR("SzBase64EncodeOneLine() failed!");
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	}
	*secret = std::string(one_way) + "|" + base64.c_str();
	return Status::Ok();
}

// The secret `name` has in the daemon's files, "" when it has none.
std::string current_secret(const netbkp::Paths &paths, const char *name) {
	char current[kSecretBuffer] = {};
	Status st = netbkp::read_secret(paths, name, current, sizeof current);
	if (!st.ok() && st.code() != KLIB_ERR_NOT_FOUND)
		KORA_LOG_ERR("KORANetBackupGetServerPasswd() failed!! szOldName=[%s], koraerr=[0x%04X]", name,
		             static_cast<unsigned>(st.code()));
	return current;
}

// Where the secret an entry gets comes from.
enum class Secret {
	kNew,      // made from the new password
	kOldName,  // the password is unchanged: the one the old name has
	kNewName,  // the password is unchanged, the old name had none: the one the new name has
	kNone,     // none to write
};

// The secret the entry gets into *secret, and where it comes from.
Status secret_of(const netbkp::Paths &paths, const char *old_name, bool old_rsync, const KORAUSER &user,
                 std::string *secret, Secret *source) {
	if (!account::is_md5_hash(user.szPasswd)) {
		*source = Secret::kNew;
		return new_secret(user.szPasswd, secret);
	}
	*source = old_rsync ? Secret::kOldName : Secret::kNewName;
	*secret = current_secret(paths, old_rsync ? old_name : user.szName);
	if (secret->empty() && !old_rsync) {
		*source = Secret::kNone;
		KORA_LOG_ERR("no network-backup secret for [%s]: the password is unchanged, and a hash is none",
		             user.szName);
	}
	return Status::Ok();
}

Status smmsp(const char *old_member, const char *new_member, int operation) {
	Status st = groupset::set_smmsp_member(old_member, new_member, operation);
	if (st.ok())
		return st;
	const unsigned code = static_cast<unsigned>(st.code());
	if (operation == KORA_SMMSP_ADD)
		KORA_LOG_ERR("KORASmmspGroupSet() add [%s] failed!! koraerr=0x%04X", new_member, code);
	else if (operation == KORA_SMMSP_REMOVE)
		KORA_LOG_ERR("KORASmmspGroupSet() delete [%s] failed!! koraerr=0x%04X", old_member, code);
	else
		KORA_LOG_ERR("KORASmmspGroupSet() modify [%s]->[%s] failed!! koraerr=0x%04X", old_member, new_member, code);
	return st;
}

// One change of the daemon's files, names as they hold them (admin as root).
Status credentials(const netbkp::Paths &paths, const char *old_name, const char *new_name, const std::string &secret,
                   int operation) {
	const netbkp::CredentialChange change{old_name != nullptr ? netbkp::name_in_files(old_name) : nullptr,
	                                      new_name != nullptr ? netbkp::name_in_files(new_name) : nullptr,
	                                      operation == NETBKP_OP_DELETE ? nullptr : secret.c_str(), operation};
	Status st = netbkp::apply_change(paths, change);
	if (!st.ok())
		KORA_LOG_ERR("KORANetBackupSetServerPasswd() failed");
	return st;
}

// An account that becomes an rsync account: a member of smmsp, and admitted with
// its secret (one the name has already stays, rewritten in place; without a secret
// the daemon's files are left as they are).
Status join(const netbkp::Paths &paths, const char *name, const std::string &secret, Secret source) {
	Status st = smmsp(nullptr, name, KORA_SMMSP_ADD);
	Status set;
	if (source == Secret::kNew)
		set = credentials(paths, nullptr, name, secret, NETBKP_OP_ADD);
	else if (source == Secret::kNewName)
		set = credentials(paths, name, name, secret, NETBKP_OP_RENAME);
	return st.ok() ? set : st;
}

// The smmsp member and the daemon's files by which of the two names are rsync
// accounts.
Status follow(const netbkp::Paths &paths, const char *old_name, bool old_rsync, const char *name, bool new_rsync,
              const std::string &secret, Secret source) {
	if (new_rsync && !old_rsync)
		return join(paths, name, secret, source);
	if (old_rsync && !new_rsync) {
		Status st = smmsp(old_name, nullptr, KORA_SMMSP_REMOVE);
		Status set = credentials(paths, old_name, nullptr, secret, NETBKP_OP_DELETE);
		return st.ok() ? set : st;
	}
	Status st;
	if (std::strcmp(old_name, name) != 0)
		st = smmsp(old_name, name, KORA_SMMSP_RENAME);
	Status set = credentials(paths, old_name, name, secret, NETBKP_OP_RENAME);
	return st.ok() ? set : st;
}

bool is_rsync(const char *name) noexcept { return name != nullptr && netbkp::is_rsync_user(name); }

Status set_credentials(const netbkp::Paths &paths, const char *old_name, const KORAUSER &user) {
	if (user.szPasswd == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	const bool old_rsync = is_rsync(old_name);
	const bool new_rsync = is_rsync(user.szName);
	if (!old_rsync && !new_rsync)
		return Status::Ok();  // no secret to make: neither name uses network backup
	std::string secret;
	Secret source = Secret::kNone;
	if (Status st = secret_of(paths, old_name, old_rsync, user, &secret, &source); !st.ok())
		return st;
	return follow(paths, old_name, old_rsync, user.szName, new_rsync, secret, source);
}

// The credentials of one stored entry; failures are logged.
Status set_backup_credentials(const netbkp::Paths &paths, const char *old_name, const KORAUSER &user) {
	Status st = guarded([&] { return set_credentials(paths, old_name, user); });
	if (!st.ok())
		KORA_LOG_ERR("NetBackupAuthUserSet [%s] failed. koraerr=0x%04X", old_name != nullptr ? old_name : "",
		             static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

BackupCredentials::~BackupCredentials() {
	// The daemon runs again after every change, a failed one included: network
	// backup must not stay down.
	if (prepared_)
		netbkp::start_daemon();
}

Status BackupCredentials::prepare(SetCall *call, FileChange *change) {
	bool needed = false;
	for (int i = 0; i < call->n; ++i)
		needed = needed || (call->entries[static_cast<size_t>(i)].stored &&
		                    (is_rsync(call->old_names[i]) || is_rsync(call->users[i]->szName)));
	if (!needed)
		return Status::Ok();
	if (Status st = staged_.begin(); !st.ok()) {
		KORA_LOG_ERR("KORANetBackupSetServerPasswd() failed");
		return st;
	}
	prepared_ = true;
	if (!netbkp::stop_daemon())
		KORA_LOG_ERR("KORANetBackupSetServerPasswd: failed to stop S84rsyncd.sh.");
	for (int i = 0; i < call->n; ++i)
		if (call->entries[static_cast<size_t>(i)].stored)
			if (Status st = set_backup_credentials(staged_.paths(), call->old_names[i], *call->users[i]); !st.ok())
				call->failed(st);
	return staged_.hand_to(change);
}

}  // namespace kora::userset
