// user_lookup.hpp - what the user lookups and listers share: one lookup's hold of
// the password lock (shared) and the live user cache, and the listing rule.
#pragma once

#include <string_view>

#include "account/account_internal.hpp"

namespace kora::account {

// One lookup's hold of the user cache (acquire_user_cache).
struct UserCacheHold {
	KORAUSERDB *db = nullptr;
	bool kept = false;                 // the kept handle, held by this call until its release
	bool fresh = false;                // some of its files opened afresh by this call
	dbcache::FileMask transient = 0;   // files of the kept handle this call alone uses
};

// The password lock taken shared (5 seconds) and the live user cache, opened and
// checked, for one lookup. close() reports the release; the destructor releases
// what is still held without a report.
class UserReading {
 public:
	UserReading() noexcept = default;
	UserReading(const UserReading &) = delete;
	UserReading &operator=(const UserReading &) = delete;
	~UserReading();

	// The files of `reads` (dbcache::FileMask of the user cache's slots) at least.
	// KLIB_ERR_LOCK_TIMEOUT when the lock is refused, KLIB_ERR_OPEN when the cache
	// does not open.
	Status open(dbcache::FileMask reads);
	const KORAUSERDB &db() const noexcept { return *hold_.db; }
	KORAUSERDB *handle() noexcept { return hold_.db; }
	// Closes the cache and releases the lock: KLIB_ERR_UNLOCK when the release fails.
	Status close() noexcept;

 private:
	bool locked_ = false;
	UserCacheHold hold_;
};

// What the lookups read of the user cache: a record (the passwd, shadow and settings
// lines), the listers' name file, the file-sharing hashes, the uid index.
inline constexpr dbcache::FileMask kReadsRecord =
    dbcache::file_bit(kUserName) | dbcache::file_bit(kUserShadow) | dbcache::file_bit(kUserMisc);
inline constexpr dbcache::FileMask kReadsNames = dbcache::file_bit(kUserName);
inline constexpr dbcache::FileMask kReadsSmb = dbcache::file_bit(kUserSmb);
inline constexpr dbcache::FileMask kReadsUid = dbcache::file_bit(kUserUid);

// Runs read(const KORAUSERDB &) while one UserReading holds the lock and the cache
// with the files of `reads` (others may be NULL); the read's failure wins over the
// release's.
template <typename Read>
Status read_users(dbcache::FileMask reads, Read &&read) {
	UserReading reading;
	Status st = reading.open(reads);
	if (st.ok())
		st = read(reading.db());
	Status closed = reading.close();
	return st.ok() ? closed : st;
}

// The cache key of a user name (upper-cased); logs "%s:%d KLIBUnicodeUTF8StrUpper
// failed, str=%s" when it cannot be made.
Status user_key(const char *name, std::string *key);

// Whether a listed account of the name file is shown: a local account with a uid of
// 1024 or more, or negative (1025 not while guest support is off); a domain account
// whose uid is not 0.
bool listed_account(int kind, int uid) noexcept;

// One account of the name file as the listers see it.
struct ListedUser {
	int kind;               // ACCOUNT_TYPE_LOCAL or ACCOUNT_TYPE_DOMAIN, from the key
	std::string_view name;  // the first field of the passwd line
	int uid;                // the third field (atoi)
	int gid;                // the fourth field (atoi), 0 when the line has none
	size_t colons;          // how many ':' the line holds
};

// The live user cache for one lookup, with the files of `reads` at least, opened and
// checked, or the one kept from an earlier call while none of its files and text
// files changed (user_kept_cache.cpp). Call with the password lock held; hand it back
// with release_user_cache, which closes a handle that is not the kept one.
Status acquire_user_cache(dbcache::FileMask reads, UserCacheHold *hold);
void release_user_cache(UserCacheHold *hold) noexcept;

// Walks the name file in key order (control keys skipped) and calls
// visit(const ListedUser &) for every record; a Status other than Ok from it ends
// the walk. A walk that fails before its end gives KORA_USER_ERR_WALK.
template <typename Visit>
Status walk_users(KORABDB *names, Visit &&visit) {
	dbcache::Walk walk(names);
	while (walk.next()) {
		std::string_view line = walk.value();
		line = line.substr(0, line.find('\0'));
		std::string_view fields[4];
		const size_t count = split_fields(line, ':', fields, 4);
		const std::string key(walk.key());
		ListedUser user{account_kind(key.c_str()), fields[0], count >= 3 ? field_int(fields[2]) : 0,
		                count >= 4 ? field_int(fields[3]) : 0, count == 0 ? 0 : count - 1};
		if (Status st = visit(user); !st.ok())
			return st;
	}
	return walk.status().ok() ? Status::Ok() : Status::Fail(KORA_USER_ERR_WALK);
}

}  // namespace kora::account
