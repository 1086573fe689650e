// group_cache.cpp - the group cache, declared once: its three files, the two text
// files they mirror, the orders the frame's loops walk them in, its builder, and what
// its exported functions differ in (cache_exports.hpp).
#include <cstring>

#include "account/account_internal.hpp"

namespace kora::account {

namespace {

enum GroupText { kGroupText, kGroupDescText };

constexpr const char *kTexts[] = {SZF_GROUP, SZF_GROUP_DESC};

constexpr dbcache::FileSpec kFiles[] = {
    {".name.0966", 0, 0644, kGroupText, nullptr, 0},
    {".id.0966", KORA_BDB_DUPLICATES, 0644, kGroupText, SZK_GROUP_CURRENT_GID, 12},
    {".desc.0966", 0, 0644, kGroupDescText, nullptr, 0},
};

constexpr int kOpenOrder[] = {kGroupName, kGroupGid, kGroupDesc};
constexpr int kDeprecatedOrder[] = {kGroupName, kGroupDesc, kGroupGid};
constexpr int kRenameOrder[] = {kGroupName, kGroupDesc, kGroupGid};

// Only a local group is deleted, named by exactly cb_name bytes.
bool delete_accepts(const char *name, int cb_name) noexcept {
	return cb_name > 0 && std::strlen(name) == static_cast<size_t>(cb_name) &&
	       account_kind(name) != ACCOUNT_TYPE_DOMAIN;
}

}  // namespace

const dbcache::CacheSpec kGroupCache = {
    SZ_GROUP_DB_PREFIX, kFiles, kTexts, kOpenOrder, kDeprecatedOrder, kRenameOrder, build_group_files, false,
};

const dbcache::CacheKind<KORAGROUPDB, 3> kGroups = {
    .spec = kGroupCache,
    .layout = kGroupLayout,
    .name_file = kGroupName,
    .not_found = KORA_GROUP_ERR_NOT_FOUND,
    .copy_name = copy_account_name,
    .refuse_negative_out = false,
    .delete_accepts = delete_accepts,
    .remove = delete_group,
    .rebuild_failure = "KORAGroupDBRebuild",
    .reopen_failure = nullptr,
    .log_open_out_of_memory = false,
};

}  // namespace kora::account

namespace kora::account {

Status open_group_cache(GroupCache *cache) {
	KORAGROUPDB *db = nullptr;
	if (!dbcache::open_default(kGroups, &db).ok())
		return Status::Fail(KLIB_ERR_OPEN);
	cache->reset(db);
	return Status::Ok();
}

}  // namespace kora::account
