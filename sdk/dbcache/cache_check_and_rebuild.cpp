// cache_check_and_rebuild.cpp - the check that rebuilds a stale cache and reopens a
// replaced handle: above both the freshness check and the rebuild, which itself
// re-checks the live files once it holds the lock.
#include <sys/stat.h>

#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {
namespace {

// Marks deprecated each file of the handle that no longer is the live file of its
// path (a rebuild moved a new one over it), so every other holder of it learns. A
// file whose mark cannot even be read (a damaged file, cut short) needs none: every
// holder already takes it for stale, and writing into it would only fail.
Status mark_replaced(const CacheSpec &spec, const Files &handle) {
	for (size_t i = 0; i < spec.files.size(); ++i) {
		if (handle[i] == nullptr)
			continue;  // a file the handle does not hold
		std::string path = file_path(spec.live_prefix, spec.files[i]);
		struct stat live, held;
		bool replaced = ::stat(path.c_str(), &live) != 0 || !bdb::file_status(*handle[i], &held).ok() ||
		                live.st_dev != held.st_dev || live.st_ino != held.st_ino;
		int32_t flag = 0;
		if (!replaced || !bdb::deprecated_get(*handle[i], &flag).ok())
			continue;
		if (Status st = bdb::deprecated_set(*handle[i], 1); !st.ok())
			return st;
	}
	return Status::Ok();
}

}  // namespace

Status check_and_rebuild(const CacheSpec &spec, const Files &handle, CheckResult *result,
                         const JustOpened *opened) {
	Freshness verdict = Freshness::kCurrent;
	result->renewed = false;
	result->failed_step = CheckStep::kCheck;
	if (Status st = check_freshness(spec, handle, &verdict, opened); !st.ok())
		return st;
	if (verdict == Freshness::kCurrent)
		return Status::Ok();
	if (verdict == Freshness::kStale) {
		result->failed_step = CheckStep::kRebuild;
		if (Status st = rebuild_cache(spec, spec.live_prefix); !st.ok())
			return st;
		result->failed_step = CheckStep::kMark;
		if (Status st = mark_replaced(spec, handle); !st.ok())
			return st;
	}
	result->failed_step = CheckStep::kReopen;
	bool built = false;
	if (Status st = open_cache(spec, spec.live_prefix, &result->reopened, &built, mask_of(handle)); !st.ok())
		return st;
	result->renewed = true;
	return Status::Ok();
}

}  // namespace kora::dbcache
