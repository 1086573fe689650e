// user_set_netbkp.cpp - the network-backup side of a stored entry: the rsync accounts
// (root, admin, rsync) keep their secret in the rsync daemon's files and their
// membership of the group smmsp in step with the account's name and password.
//
// The secret is the password's one-way form and its reversible form in Base64,
// joined with "|" (every scrambled byte encoded, NUL bytes included); an rsync account whose password field still holds the stored
// MD5-crypt hash keeps the secret it has.
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "groupset/groupset_internal.hpp"
#include "kora/group.h"
#include "kora/netbkp.h"
#include "kora/scramble.h"
#include "kora/str.h"
#include "netbkp/netbkp_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

constexpr int kSecretBuffer = 3074;
constexpr int kFormBuffer = 769;

unsigned last_code() noexcept { return static_cast<unsigned>(KLIBErrorGet()); }

// The one-way and reversible forms of a new password.
Status new_secret(const char *password, std::string *secret) {
	char one_way[kFormBuffer] = {};
	char reversible[kFormBuffer] = {};
	if (KORANetBkpCryptPass(password, one_way, sizeof one_way) != 0 ||
	    KORAStrCrypt(password, reversible, sizeof reversible) != 0)
		return Status::Fail(KLIBErrorGet() != 0 ? KLIBErrorGet() : KLIB_ERR_SYSTEM);
	// The scrambled bytes may hold NUL: all of them, the password's length, are
	// encoded, or the form could not be turned back into the password.
	const size_t length = std::strlen(password);
	std::string base64(KLIB_BASE64_TEXT_LEN(length) + 1, '\0');
	if (KLIBBase64EncodeBytes(reversible, length, base64.data(), base64.size()) < 0) {
		KORA_LOG_ERR("SzBase64EncodeOneLine() failed!");
		return Status::Fail(KLIBErrorGet());
	}
	*secret = std::string(one_way) + "|" + base64.c_str();
	return Status::Ok();
}

// The secret the entry gets: the old name's current one while the password is
// unchanged, else one made from the new password.
Status secret_of(const char *old_name, bool old_rsync, const KORAUSER &user, std::string *secret) {
	if (old_rsync && KORAUserIsPasswdMD5Encrypt(user.szPasswd) == 1) {
		char current[kSecretBuffer] = {};
		if (KORANetBackupGetServerPasswd(old_name, current, sizeof current) != 0)
			KORA_LOG_ERR("KORANetBackupGetServerPasswd() failed!! szOldName=[%s], koraerr=[0x%04X]", old_name,
			             last_code());
		*secret = current;
		return Status::Ok();
	}
	return new_secret(user.szPasswd, secret);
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

Status credentials(const char *old_name, const char *new_name, const char *secret, int operation) {
	// A name the rsync daemon cannot hold as one user is never written into its
	// files (it would admit other users, or another password): the account is
	// stored without network-backup access, and the setter goes on.
	if (new_name != nullptr && !netbkp::name_is_writable(netbkp::name_in_files(new_name))) {
		KORA_LOG_ERR("the name [%s] cannot be an rsync user: the account gets no network-backup access",
		             new_name);
		return Status::Ok();
	}
	if (KORANetBackupSetServerPasswd(old_name, new_name, secret, operation) == 0)
		return Status::Ok();
	KORA_LOG_ERR("KORANetBackupSetServerPasswd() failed");
	return Status::Fail(KLIBErrorGet() != 0 ? KLIBErrorGet() : KLIB_ERR_BAD_PARAMETER);
}

// The smmsp member and the daemon's files by which of the two names are rsync
// accounts.
Status follow(const char *old_name, bool old_rsync, const char *name, bool new_rsync, const std::string &secret) {
	if (new_rsync && !old_rsync) {
		Status st = smmsp(nullptr, name, KORA_SMMSP_ADD);
		Status set = credentials(nullptr, name, secret.c_str(), NETBKP_OP_ADD);
		return st.ok() ? set : st;
	}
	if (old_rsync && !new_rsync) {
		Status st = smmsp(old_name, nullptr, KORA_SMMSP_REMOVE);
		Status set = credentials(old_name, nullptr, nullptr, NETBKP_OP_DELETE);
		return st.ok() ? set : st;
	}
	Status st;
	if (std::strcmp(old_name, name) != 0)
		st = smmsp(old_name, name, KORA_SMMSP_RENAME);
	Status set = credentials(old_name, name, secret.c_str(), NETBKP_OP_RENAME);
	return st.ok() ? set : st;
}

Status set_credentials(const char *old_name, const KORAUSER &user) {
	if (user.szPasswd == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	const bool old_rsync = old_name != nullptr && KORANetBackupIsRsyncUser(old_name) == 1;
	const bool new_rsync = KORANetBackupIsRsyncUser(user.szName) == 1;
	if (!old_rsync && !new_rsync)
		return Status::Ok();  // no secret to make: neither name uses network backup
	std::string secret;
	if (Status st = secret_of(old_name, old_rsync, user, &secret); !st.ok())
		return st;
	return follow(old_name, old_rsync, user.szName, new_rsync, secret);
}

}  // namespace

Status set_backup_credentials(const char *old_name, const KORAUSER &user) {
	Status st = guarded([&] { return set_credentials(old_name, user); });
	if (!st.ok())
		KORA_LOG_ERR("NetBackupAuthUserSet [%s] failed. koraerr=0x%04X", old_name != nullptr ? old_name : "",
		             static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::userset
