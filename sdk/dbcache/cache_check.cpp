// cache_check.cpp - the freshness check of a handle and the writers' guard.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

namespace {

// The identity of each text file, stat'ed once per check, unless the opener of a
// handle it checks at once knew it (JustOpened).
class TextIdentities {
 public:
	explicit TextIdentities(const CacheSpec &spec, const JustOpened *opened = nullptr) noexcept
	    : spec_(spec), opened_(opened) {}
	Status get(int text, const FileIdentity **id) {
		size_t i = static_cast<size_t>(text);
		if (opened_ != nullptr && opened_->texts[i] != nullptr) {
			*id = opened_->texts[i];
			return Status::Ok();
		}
		if (!known_[i]) {
			const char *path = spec_.texts[i];
			Status st = identity_of_text(spec_, path, &ids_[i]);
			if (!st.ok()) {
				KORA_LOG_FAILURE(st, "stat", path);
				return st;
			}
			known_[i] = true;
		}
		*id = &ids_[i];
		return Status::Ok();
	}

 private:
	const CacheSpec &spec_;
	const JustOpened *opened_;
	std::array<FileIdentity, kMaxFiles> ids_{};
	std::array<bool, kMaxFiles> known_{};
};

// Whether every file of the handle carries the stamps of its text file as it stands
// now and its counter key: a build that stopped half way, or a text file edited
// behind the cache, shows here. Fails only when a text file cannot be stat'ed.
Status mirrors_texts(const CacheSpec &spec, const Files &handle, bool *mirrors,
                     const JustOpened *opened = nullptr) {
	TextIdentities texts(spec, opened);
	*mirrors = false;
	for (int i : spec.open_order) {
		const FileSpec &file = spec.files[static_cast<size_t>(i)];
		KORABDB *db = handle[static_cast<size_t>(i)];
		if (db == nullptr)
			continue;  // a file the handle does not hold (verify_current refuses those)
		const FileIdentity *id = nullptr;
		if (Status st = texts.get(file.text, &id); !st.ok())
			return st;
		bool match = false;
		if (Status st = stamps_match(db, *id, &match); !st.ok() || !match)
			return Status::Ok();  // unreadable or different: stale
		int32_t counter;
		if (file.counter_key != nullptr &&
		    !get_counter(db, file.counter_key, file.counter_key_length, &counter).ok())
			return Status::Ok();
	}
	*mirrors = true;
	return Status::Ok();
}

// The live files at `prefix` of the handle's: present and not cut short. Logs why
// not. Files the handle opened a moment ago (`opened`) were present then, and are
// judged by the size the open saw.
bool live_files_sound(const CacheSpec &spec, const char *prefix, const Files &handle, const JustOpened *opened) {
	for (int i : spec.open_order) {
		KORABDB *db = handle[static_cast<size_t>(i)];
		if (db == nullptr)
			continue;
		const FileSpec &file = spec.files[static_cast<size_t>(i)];
		off_t size = 0;
		if (opened != nullptr) {
			size = bdb::opened_size(*db);
		} else {
			struct stat st;
			const std::string path = file_path(prefix, file);
			if (::stat(path.c_str(), &st) != 0) {
				KORA_LOG_ERR("stat(%s) failed, so rebuild db. (errno=%s)", path.c_str(), std::strerror(errno));
				return false;
			}
			size = st.st_size;
		}
		if (size < kMinCacheSize) {
			KORA_LOG_ERR("st_size(%s)=%llu, so rebuild db.", file_path(prefix, file).c_str(),
			             static_cast<unsigned long long>(size));
			return false;
		}
	}
	return true;
}

// The deprecation marks of the handle, in the cache's order: kReplaced at the first
// mark, kStale when one cannot be read (a file without its mark is no complete
// build).
Freshness deprecation_of(const CacheSpec &spec, const Files &handle) noexcept {
	for (int i : spec.deprecated_order) {
		if (handle[static_cast<size_t>(i)] == nullptr)
			continue;
		int32_t flag = 0;
		if (!bdb::deprecated_get(*handle[static_cast<size_t>(i)], &flag).ok())
			return Freshness::kStale;
		if (flag == 1)
			return Freshness::kReplaced;
	}
	return Freshness::kCurrent;
}

Status verdict_of(const CacheSpec &spec, const char *prefix, const Files &handle,
                  Freshness *verdict, const JustOpened *opened = nullptr) {
	if (!live_files_sound(spec, prefix, handle, opened)) {
		*verdict = Freshness::kStale;
		return Status::Ok();
	}
	*verdict = deprecation_of(spec, handle);
	if (*verdict != Freshness::kCurrent)
		return Status::Ok();
	bool mirrors = false;
	Status st = mirrors_texts(spec, handle, &mirrors, opened);
	if (st.ok() && !mirrors)
		*verdict = Freshness::kStale;
	return st;
}

}  // namespace

Status check_freshness(const CacheSpec &spec, const Files &handle, Freshness *verdict,
                       const JustOpened *opened) {
	return verdict_of(spec, spec.live_prefix, handle, verdict, opened);
}

// The re-check of a rebuild that holds the lock: the live files at `prefix`, opened
// afresh, are current.
bool live_cache_current(const CacheSpec &spec, const char *prefix) {
	CacheSet live(spec.files.size());
	for (int i : spec.open_order) {
		const FileSpec &file = spec.files[static_cast<size_t>(i)];
		std::string path = file_path(prefix, file);
		if (::access(path.c_str(), F_OK) != 0)
			return false;
		if (!bdb::open_complete_file(path.c_str(), file.duplicates, &live.at(static_cast<size_t>(i))).ok())
			return false;
	}
	Freshness verdict = Freshness::kStale;
	return verdict_of(spec, prefix, live.files(), &verdict).ok() && verdict == Freshness::kCurrent;
}

Status verify_current(const CacheSpec &spec, const Files &handle) {
	for (size_t i = 0; i < spec.files.size(); ++i)
		if (handle[i] == nullptr)
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	for (size_t i = 0; i < spec.files.size(); ++i) {
		int32_t flag = 0;
		if (!bdb::deprecated_get(*handle[i], &flag).ok() || flag != 0)
			return Status::Fail(KORA_BDB_ERR_STALE);
	}
	bool mirrors = false;
	Status st = mirrors_texts(spec, handle, &mirrors);
	if (st.ok() && !mirrors)
		st = Status::Fail(KORA_BDB_ERR_STALE);
	return st;
}

}  // namespace kora::dbcache
