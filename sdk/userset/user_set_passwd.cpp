// user_set_passwd.cpp - KORAUserSetPasswd: password hashes a caller computed itself
// stored for n accounts: the hash in the shadow entry, the LM and NT texts in the
// file-sharing entry; then the account files are written. Runs under LOCK_PW
// exclusive.
//
// The texts go into colon-separated lines as given, so an entry whose hash could
// add a field or a line, or whose LM or NT text is not a hash text, is skipped as an
// incomplete one is. Both entries of an account are read and checked before either
// is rewritten, so a skipped account is left whole. Once the cache has taken a
// change, a later failure marks it stale before the lock is released: the next open
// rebuilds it from the files, and an unrelated change never writes it later.
#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "lock/lock_table.hpp"
#include "proc/proc_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

using dbcache::with_nul;

constexpr size_t kShadowFields = 9;
constexpr size_t kSmbFields = 7;
constexpr size_t kLineBuffer = 16384;  // the longest line an entry may become, with its NUL
constexpr size_t kHashTextLength = 32;

// One entry of the arrays.
struct Entry {
	const KORAUSER *user;
	const char *hash, *lm, *nt;
	bool complete() const noexcept {
		return user != nullptr && user->szName != nullptr && hash != nullptr && lm != nullptr && nt != nullptr;
	}
};

// An account password hash fits one shadow field.
bool hash_fits(const char *hash) noexcept { return std::strpbrk(hash, ":\n\r") == nullptr; }

// 32 hexadecimal digits; for LM also the "no LM hash" text of 32 'X'.
bool hash_text_ok(const char *text, bool lm) noexcept {
	if (std::strlen(text) != kHashTextLength)
		return false;
	if (lm && std::strspn(text, "X") == kHashTextLength)
		return true;
	return std::strspn(text, "0123456789abcdefABCDEF") == kHashTextLength;
}

// The stored entry of `key` in `file` split into exactly `count` fields (views into
// *value). Not read: the read's code, logged at notice priority; another number of
// fields: KLIB_ERR_MALFORMED, silently.
Status read_entry(KORABDB *file, const char *what, const std::string &key, std::string *value,
                  std::string_view *fields, size_t count) {
	Status st = dbcache::get_value(file, with_nul(key), value);
	if (!st.ok()) {
		KORA_LOG(LOG_NOTICE, "KORABDbGet %s [%s] failed. koraerr=0x%04X", what, key.c_str(),
		         static_cast<unsigned>(st.code()));
		return st;
	}
	value->resize(std::strlen(value->c_str()));  // the stored text ends at its NUL
	return account::split_fields(*value, ':', fields, count) == count ? Status::Ok()
	                                                                   : Status::Fail(KLIB_ERR_MALFORMED);
}

// The two new lines of an account, made from its stored entries: the shadow entry
// keeps its name, last change, minimum, maximum and expiry, with a warning period
// of 7 and no inactivity period; the file-sharing entry keeps its name, uid, flags
// and last change. A refusal means the entry is skipped.
struct NewLines {
	std::string shadow, smb;
};
Status make_lines(const KORAUSERDB &db, const std::string &key, const Entry &entry, NewLines *lines) {
	std::string shadow, smb;
	std::string_view s[kShadowFields], m[kSmbFields];
	if (Status st = read_entry(db.pPWDShadow, "pPWDShadow", key, &shadow, s, kShadowFields); !st.ok())
		return st;
	if (Status st = read_entry(db.pPWDSMB, "pPWDSMB", key, &smb, m, kSmbFields); !st.ok())
		return st;
	const auto text = [](std::string_view field) { return std::string(field); };
	lines->shadow = account::formatted("%s:%s:%s:%s:%s:7::%s:", text(s[0]).c_str(), entry.hash,
	                                   text(s[2]).c_str(), text(s[3]).c_str(), text(s[4]).c_str(),
	                                   text(s[7]).c_str());
	lines->smb = account::formatted("%s:%s:%s:%s:%s:%s:", text(m[0]).c_str(), text(m[1]).c_str(), entry.lm,
	                                entry.nt, text(m[4]).c_str(), text(m[5]).c_str());
	// A line the writer's buffer would cut is never stored cut.
	if (lines->shadow.size() >= kLineBuffer || lines->smb.size() >= kLineBuffer)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	return Status::Ok();
}

Status store(KORABDB *file, const char *what, const std::string &key, const std::string &line) {
	Status st = dbcache::put_value(file, with_nul(key), with_nul(line));
	if (!st.ok())
		KORA_LOG_ERR("KORABDbSet %s failed. koraerr=0x%04X", what, static_cast<unsigned>(st.code()));
	return st;
}

// What one call did so far.
struct Progress {
	bool touched = false;  // a store reached the cache (even one that failed)
	int stored = 0;        // entries stored whole
	Status skipped;        // why the last entry was skipped
};

// One complete entry: stored, skipped (progress->skipped), or a failure that ends
// the call.
Status set_entry(const KORAUSERDB &db, const Entry &entry, Progress *progress) {
	std::string key;
	if (Status st = account::upper_key(entry.user->szName, &key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed [%s]", entry.user->szName);
		return st;
	}
	NewLines lines;
	if (Status st = make_lines(db, key, entry, &lines); !st.ok()) {
		progress->skipped = st;
		return Status::Ok();
	}
	progress->touched = true;
	if (Status st = store(db.pPWDShadow, "pPWDShadow", key, lines.shadow); !st.ok())
		return st;
	if (Status st = store(db.pPWDSMB, "pPWDSMB", key, lines.smb); !st.ok())
		return st;
	++progress->stored;
	return Status::Ok();
}

// Every entry, then the account files when one was stored.
Status set_all(const KORAUSERDB &db, const PasswdArrays &arrays, Progress *progress) {
	for (int i = 0; i < arrays.n; ++i) {
		const Entry entry{arrays.users[i], arrays.hashes[i], arrays.lm[i], arrays.nt[i]};
		if (!entry.complete())
			continue;
		if (!hash_fits(entry.hash) || !hash_text_ok(entry.lm, true) || !hash_text_ok(entry.nt, false)) {
			KORA_LOG(LOG_NOTICE, "hashes of [%s] refused: not hash texts", entry.user->szName);
			progress->skipped = Status::Fail(KLIB_ERR_BAD_PARAMETER);
			continue;
		}
		if (Status st = set_entry(db, entry, progress); !st.ok())
			return st;
	}
	if (progress->stored == 0)
		return progress->skipped.ok() ? Status::Fail(KLIB_ERR_NOT_FOUND) : progress->skipped;
	Status st = account::dump_users(db);
	if (!st.ok())
		KORA_LOG_ERR("KORAUserDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status set_in_cache(const PasswdArrays &arrays, bool *touched) {
	account::UserCache cache;
	if (Status st = account::open_user_cache(&cache); !st.ok())
		return st;
	Status st = dbcache::verify_current(account::kUserCache, account::kUserLayout.view(*cache));
	Progress progress;
	if (st.ok())
		st = set_all(*cache, arrays, &progress);
	*touched = progress.touched;
	return st;
}

// The cache and the account files as one change of files (core/file_change.hpp): a
// kill between the account files leaves them finished by the next call.
Status set_locked(const PasswdArrays &arrays) {
	FileChange change;
	if (Status st = dbcache::begin_change(&change, {&account::kUserCache}, {}); !st.ok())
		return st;
	FileChangeScope scope(&change);
	bool touched = false;
	Status st = set_in_cache(arrays, &touched);
	if (!st.ok()) {
		if (touched)
			change.abandon();  // the cache is built again from the unchanged files
		else
			change.discard();
		return st;
	}
	st = change.commit();
	if (!st.ok())
		KORA_LOG_ERR("KORAUserDBDump failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

Status set_passwords(const PasswdArrays &arrays) {
	return with_locks(KLIB_LOCK_REQ_PW_EX, KLIB_LOCK_TIMEOUT, [&] { return set_locked(arrays); });
}

}  // namespace kora::userset

extern "C" KORA_EXPORT int KORAUserSetPasswd(KORAUSER *const *rgpUser, const char *const *rgszPasswd,
                                             const char *const *rgszLM, const char *const *rgszNT, int n) {
	kora::Status st;
	if (rgpUser == nullptr || rgszPasswd == nullptr || rgszLM == nullptr || rgszNT == nullptr || n < 0)
		st = kora::Status::Fail(KLIB_ERR_BAD_PARAMETER);
	else if (n > 0)
		st = kora::guarded([&] { return kora::userset::set_passwords({rgpUser, rgszPasswd, rgszLM, rgszNT, n}); });
	// Whatever the outcome: the daemon rereads what it holds of the accounts.
	(void)kora::proc::signal_vexd(KORA_VEXD_SIGNAL_ACCOUNTS);
	return st.ok() ? 0 : KORA_FAIL(st);
}
