// user_db_set.cpp - KORAUserDBSet: a user record stored in the cache (new, renamed or
// changed), and SzSDKIWrapMD5Encrypt, the account password hash it stores.
//
// Everything that can fail without touching the cache comes first: the checks of
// the record, the reading of the old entries, the lines and the hashes. Only then
// are the old entries removed and the new ones stored, each change noted so that a
// failed store puts the old entries back: an account is never left half removed.
#include <crypt.h>
#include <syslog.h>

#include <cstring>
#include <ctime>
#include <new>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/random_bytes.hpp"
#include "kora/str.h"

namespace kora::account {

namespace {

using dbcache::with_nul;

constexpr char kHomeRoot[] = "/var/services/homes";

// Everything the writer stores, made before the cache changes.
struct UserChange {
	std::string key;      // the new upper-cased name
	std::string old_key;  // the old one; empty for a new user
	int old_uid = 0;
	bool in_place = false;  // a system account changed under its own name
	std::string passwd, settings, shadow, smb;
	bool store_smb = true;
};

// Text that would add a line to an account file, or a field to one.
bool injects(const KORAUSER &user) noexcept {
	const char *all[] = {user.szName, user.szPasswd, user.szGecos, user.szDir, user.szShell, user.szMail};
	for (const char *text : all)
		if (has_line_break(text))
			return true;
	const char *no_colon[] = {user.szDir, user.szShell, user.szMail};
	for (const char *text : no_colon)
		if (text != nullptr && std::strchr(text, ':') != nullptr)
			return true;
	return false;
}

// The defaults the record keeps after the call (shell, password, mail).
void fill_defaults(KORAUSER *user) noexcept {
	static char shell[] = "/bin/csh", empty[] = "";
	if (user->szShell == nullptr)
		user->szShell = shell;
	if (user->szPasswd == nullptr)
		user->szPasswd = empty;
	if (user->szMail == nullptr)
		user->szMail = empty;
}

// The old account: its uid, stored hash and file-sharing hash texts.
struct OldUser {
	std::string name;  // as stored
	int uid = 0;
	std::string hash;
	bool has_smb = false;
	std::string lm, nt;
};

Status read_old(const KORAUSERDB &db, const std::string &old_key, OldUser *old) {
	KORAUSER *record = nullptr;
	Status st = read_user(db, with_nul(old_key), &record);
	if (st.ok()) {
		old->name = record->szName;
		old->uid = record->uid;
		old->hash = record->szPasswd;
	}
	free_user(record);
	if (!st.ok())
		return Status::Fail(KORA_USER_ERR_NOT_FOUND, st.sys_errno());
	std::string smb;
	st = dbcache::get_value(db.pPWDSMB, with_nul(old_key), &smb);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Ok();
	if (!st.ok())
		return st;
	smb.resize(std::strlen(smb.c_str()));
	std::string_view fields[7];
	if (split_fields(smb, ':', fields, 7) != 7)
		return Status::Fail(KLIB_ERR_MALFORMED);
	old->has_smb = true;
	old->lm.assign(fields[2]);
	old->nt.assign(fields[3]);
	return Status::Ok();
}

// Whether the change may go on: a system account only under its own name, a new
// user only under a free name. A name that a line kept as written holds (in any
// case) is taken too, unless the account keeps its own name byte for byte.
Status check_target(const KORAUSERDB &db, const KORAUSER &user, UserChange *change, const OldUser &old) {
	if (change->old_key.empty() || old.name != user.szName)
		if (Status st = refuse_kept_name(db.pPWDName, user.szName); !st.ok())
			return st;
	if (change->old_key.empty()) {
		return refuse_taken_name(db.pPWDName, change->key);
	}
	if (account_kind(change->old_key.c_str()) == ACCOUNT_TYPE_DOMAIN)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (is_system_user(old.uid)) {
		if (change->old_key != change->key)
			return Status::Fail(KORA_USER_ERR_SYSTEM);
		change->in_place = true;
	}
	change->old_uid = old.uid;
	// A rename onto another account's name would replace that account.
	return change->old_key != change->key ? refuse_taken_name(db.pPWDName, change->key) : Status::Ok();
}

// The lock mark ("!" or "!!") a locked account's stored hash starts with.
std::string_view lock_mark(std::string_view hash) noexcept { return hash.substr(0, hash.find_first_not_of('!')); }

// The account password hash: kept when the record holds the stored hash, else the
// record's plain text hashed with a fresh salt. A locked account stays locked: its
// mark is kept in front of the new hash.
Status password_hash(const KORAUSER &user, bool is_new, const OldUser &old, std::string *hash,
                     bool *changed) {
	*changed = is_new || old.hash != user.szPasswd;
	if (!*changed) {
		*hash = old.hash;
		return Status::Ok();
	}
	const char *made = nullptr;
	if (Status st = md5_crypt(user.szPasswd, "", &made); !st.ok()) {
		KORA_LOG_ERR("SzSDKIWrapMD5Encrypt failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	hash->assign(is_new ? std::string_view() : lock_mark(old.hash));
	hash->append(made);  // copied before anything calls crypt again
	return Status::Ok();
}

// The file-sharing line: new hashes for a new password, the old texts otherwise.
// An unchanged password whose old line is missing gets no line: hashing the stored
// crypt text would give hashes of the wrong password.
Status smb_entry(const KORAUSER &user, bool changed, const OldUser &old, UserChange *change) {
	std::string lm = old.lm, nt = old.nt;
	if (!changed && !old.has_smb) {
		KORA_LOG(LOG_WARNING, "no file-sharing password entry for %s, none stored", user.szName);
		change->store_smb = false;
		return Status::Ok();
	}
	if (changed)
		if (Status st = smb_hash_texts(user.szPasswd, &lm, &nt); !st.ok())
			return st;
	change->smb = smbpasswd_line(user.szName, user.uid, lm.c_str(), nt.c_str(), std::time(nullptr));
	return Status::Ok();
}

Status make_lines(const KORAUSER &user, const OldUser &old, UserChange *change) {
	std::string home;
	const char *dir = user.szDir;
	if (dir == nullptr) {
		char made[524];  // "%s/%s" of at most 523 characters
		std::snprintf(made, sizeof made, "%s/%s", kHomeRoot, user.szName);
		home = made;
		dir = home.c_str();
	}
	const std::string escaped = encode_gecos(user.szGecos != nullptr ? user.szGecos : "");
	change->passwd = passwd_line(user.szName, user.uid, user.gid, escaped.c_str(), dir, user.szShell);
	change->settings = settings_line(user.szName, user.iPrivilege, user.szMail);
	std::string hash;
	bool changed = false;
	if (Status st = password_hash(user, change->old_key.empty(), old, &hash, &changed); !st.ok())
		return st;
	long day = static_cast<long>(std::time(nullptr) / 86400);
	change->shadow = shadow_line(user.szName, hash.c_str(), day, user.fNoChgPasswd == 1 ? 100000 : 0, user.iExpire);
	return smb_entry(user, changed, old, change);
}

Status plan(const KORAUSERDB &db, const char *old_name, KORAUSER *user, UserChange *change) {
	if (injects(*user))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (KORAUserNameIsValid(user->szName) != 1)
		return Status::Fail(KORA_USER_ERR_BAD_NAME);
	if (Status st = upper_key(user->szName, &change->key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed [%s]", user->szName);
		return st;
	}
	OldUser old;
	if (old_name != nullptr) {
		change->old_key = old_name;
		if (Status st = read_old(db, change->old_key, &old); !st.ok())
			return st;
	}
	if (Status st = check_target(db, *user, change, old); !st.ok())
		return st;
	fill_defaults(user);
	try {
		return make_lines(*user, old, change);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

// Stores the change; a failure puts every entry back as it was.
Status apply(const KORAUSERDB &db, const KORAUSER &user, const UserChange &change) {
	dbcache::RecordUndo undo;
	Status st;
	if (!change.old_key.empty() && !change.in_place) {
		const std::string old_id = id_key(change.old_uid);
		st = undo.remove_pair(db.pPWDUID, with_nul(old_id), with_nul(change.old_key));
		for (KORABDB *file : {db.pPWDName, db.pPWDSMB, db.pPWDKoraser, db.pPWDShadow})
			if (st.ok())
				st = undo.remove(file, with_nul(change.old_key));
	}
	if (st.ok() && !(st = undo.put(db.pPWDName, with_nul(change.key), with_nul(change.passwd))).ok())
		KORA_LOG_ERR("KORABDbSet pPWDName %s failed. koraerr=0x%04X", change.key.c_str(), static_cast<unsigned>(st.code()));
	if (st.ok() && !change.in_place &&
	    !(st = undo.add_pair(db.pPWDUID, with_nul(id_key(user.uid)), with_nul(change.key))).ok())
		KORA_LOG_ERR("KORABDbSet pPWDUID failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (st.ok() && !(st = undo.put(db.pPWDKoraser, with_nul(change.key), with_nul(change.settings))).ok())
		KORA_LOG_ERR("KORABDbSet pPWDKoraser failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (st.ok() && !(st = undo.put(db.pPWDShadow, with_nul(change.key), with_nul(change.shadow))).ok())
		KORA_LOG_ERR("KORABDbSet pPWDShadow failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (st.ok() && change.store_smb && !(st = undo.put(db.pPWDSMB, with_nul(change.key), with_nul(change.smb))).ok())
		KORA_LOG_ERR("KORABDbSet pPWDSMB failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	if (!st.ok())
		(void)undo.rollback();
	return st;
}

}  // namespace

Status store_user(const KORAUSERDB &db, const char *old_key, KORAUSER *user) {
	Status st = dbcache::verify_current(kUserCache, kUserLayout.view(db));
	UserChange change;
	if (st.ok())
		st = plan(db, old_key, user, &change);
	if (st.ok())
		st = apply(db, *user, change);
	return st;
}

// "$1$" and eight salt characters from the kernel's random source (on every kernel:
// core/random_bytes.hpp): a salt nobody can predict, of the full length MD5-crypt takes.
bool fresh_md5_setting(char (&setting)[32]) noexcept {
	unsigned char bytes[8];
	if (!random_bytes(bytes, sizeof bytes).ok())
		return false;
	std::memcpy(setting, "$1$", 3);
	for (size_t i = 0; i < sizeof bytes; ++i)
		setting[3 + i] = SDKISaltChar(bytes[i] & 63);  // 64 characters: every one alike
	setting[3 + sizeof bytes] = '\0';
	return true;
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserDBSet(KORAUSERDB *pUserDb, const char *szUpperOldName, int cbOldName,
                                         KORAUSER *pUser) {
	return kora::c_boundary(-1, [&]() -> int {
		// The old name must be a text of exactly cbOldName bytes: no NUL inside it.
		if (pUserDb == nullptr || pUser == nullptr ||
		    (szUpperOldName != nullptr && (cbOldName <= 0 || std::strlen(szUpperOldName) != static_cast<size_t>(cbOldName)))) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		const kora::Status st = kora::account::store_user(*pUserDb, szUpperOldName, pUser);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}

namespace kora::account {

Status md5_crypt(const char *plain, const char *salt, const char **hash) noexcept {
	char setting[32];  // at most 31 characters
	if (salt[0] == '\0') {
		if (!fresh_md5_setting(setting))
			return Status::Fail(KLIB_ERR_SYSTEM);
	} else if (is_md5_hash(salt)) {
		std::snprintf(setting, sizeof setting, "%s", salt);
	} else {
		std::snprintf(setting, sizeof setting, "$1$%s", salt);
	}
	const char *made = crypt(plain, setting);
	if (made == nullptr || made[0] == '*')  // the failure token of a refused setting
		return Status::Fail(KLIB_ERR_SYSTEM);
	*hash = made;
	return Status::Ok();
}

}  // namespace kora::account

extern "C" KORA_EXPORT char *SzSDKIWrapMD5Encrypt(const char *szPlain, const char *szSalt) {
	if (szPlain == nullptr || szSalt == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return nullptr;
	}
	const char *hash = nullptr;
	if (kora::Status st = kora::account::md5_crypt(szPlain, szSalt, &hash); !st.ok()) {
		KORA_RECORD(st);
		return nullptr;
	}
	return const_cast<char *>(hash);
}
