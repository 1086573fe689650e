// share_cache.cpp - the share cache, declared once: one file, stamped with smb.conf,
// what its exported functions differ in (cache_exports.hpp), and its builder, which reads smb.conf through the frame's text reads so
// that the file is stamped with the very smb.conf it was built from.
#include <cstring>

#include "core/boundary.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

constexpr const char *kTexts[] = {SZF_SHARE_SMB_CONF};
// The live path is the whole prefix: the file's suffix is empty, and a new file is
// built beside it as SZ_SHARE_DB_PATH ".tmp".
constexpr dbcache::FileSpec kFiles[] = {{"", 0, 0644, 0, nullptr, 0}};
constexpr int kOrder[] = {0};

bool delete_accepts(const char *, int) noexcept { return true; }

}  // namespace

const dbcache::CacheSpec kShareCache = {
    SZ_SHARE_DB_PATH, kFiles, kTexts, kOrder, kOrder, kOrder, build_share_file, false,
};

const dbcache::CacheKind<KORASHAREDB, 1> kShares = {
    .spec = kShareCache,
    .layout = kShareLayout,
    .name_file = 0,
    .not_found = KORA_SHARE_ERR_NOT_FOUND,
    .copy_name = copy_share_name,
    .refuse_negative_out = true,
    .delete_accepts = delete_accepts,
    .remove = delete_share,
    .rebuild_failure = nullptr,
    .reopen_failure = nullptr,
    .log_open_out_of_memory = false,
};

Status build_share_file(const dbcache::Files &files) {
	return guarded([&]() -> Status {
		dbcache::TextReads reads;
		FILE *opened = nullptr;
		if (Status st = reads.open(SZF_SHARE_SMB_CONF, &opened); !st.ok()) {
			KORA_LOG_FAILURE(st, "open", SZF_SHARE_SMB_CONF);
			return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
		}
		UniqueFile in(opened);
		return build_from_stream(in.get(), SZF_SHARE_SMB_CONF, *reads.find(SZF_SHARE_SMB_CONF), files[0]);
	});
}

Status open_share_cache(ShareCache *cache) {
	KORASHAREDB *opened = nullptr;
	if (!dbcache::open_default(kShares, &opened).ok())
		return Status::Fail(KLIB_ERR_OPEN);
	cache->reset(opened);
	return Status::Ok();
}

}  // namespace kora::share
