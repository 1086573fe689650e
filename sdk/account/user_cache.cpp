// user_cache.cpp - the user cache, declared once: its five files, the text files they
// mirror, the orders the frame's loops walk them in, its builder, and what its
// exported functions differ in (cache_exports.hpp).
#include "account/account_internal.hpp"

namespace kora::account {

namespace {

enum UserText { kPasswdText, kShadowText, kConfText, kSmbPasswdText };

constexpr const char *kTexts[] = {SZF_USER_PASSWD, SZF_USER_SHADOW, SZF_USER_CONF, SZF_USER_SMBPASSWD};

// The shadow and file-sharing hash files hold secrets; the others do not.
constexpr dbcache::FileSpec kFiles[] = {
    {".name.0966", 0, 0644, kPasswdText, nullptr, 0},
    {".uid.0966", KORA_BDB_DUPLICATES, 0644, kPasswdText, SZK_USER_CURRENT_UID, 12},
    {".smb.0966", 0, 0600, kSmbPasswdText, nullptr, 0},
    {".misc.0966", 0, 0644, kConfText, nullptr, 0},
    {".shadow.0966", 0, 0600, kShadowText, nullptr, 0},
};

constexpr int kOpenOrder[] = {kUserName, kUserMisc, kUserShadow, kUserSmb, kUserUid};

// Only a local user is deleted from the cache.
bool delete_accepts(const char *name, int) noexcept { return account_kind(name) != ACCOUNT_TYPE_DOMAIN; }

}  // namespace

// /etc/korauser.conf is missing on older systems (the update writes it): it reads as
// empty, so the accounts of /etc/passwd are there all the same.
const dbcache::CacheSpec kUserCache = {
    SZ_USER_DB_PREFIX, kFiles, kTexts, kOpenOrder, kOpenOrder, kOpenOrder, build_user_files, true,
    1u << kConfText,
};

const dbcache::CacheKind<KORAUSERDB, 5> kUsers = {
    .spec = kUserCache,
    .layout = kUserLayout,
    .name_file = kUserName,
    .not_found = KORA_USER_ERR_NOT_FOUND,
    .copy_name = copy_account_name,
    .refuse_negative_out = false,
    .delete_accepts = delete_accepts,
    .remove = delete_user,
    .rebuild_failure = "KORAUserDBRebuild",
    .reopen_failure = "KORAUserDBOpenFile",
    .log_open_out_of_memory = true,
};

}  // namespace kora::account

namespace kora::account {

Status open_user_cache(UserCache *cache, dbcache::FileMask files) {
	KORAUSERDB *db = nullptr;
	if (!dbcache::open_default(kUsers, &db, std::source_location::current(), files).ok())
		return Status::Fail(KLIB_ERR_OPEN);
	cache->reset(db);
	return Status::Ok();
}

}  // namespace kora::account
