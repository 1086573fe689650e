// cache_set.cpp - the paths of a cache's files and the owner of an open set of them.
#include "bdb/bdb_internal.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

std::string file_path(const char *prefix, const FileSpec &file) {
	return std::string(prefix) + file.suffix;
}

CacheSet &CacheSet::operator=(CacheSet &&other) noexcept {
	if (this != &other) {
		close();
		files_ = other.release();
	}
	return *this;
}

Files CacheSet::release() noexcept {
	Files out = files_;
	files_.file.fill(nullptr);
	return out;
}

void CacheSet::close() noexcept {
	for (size_t i = 0; i < files_.count; ++i) {
		if (files_.file[i] != nullptr)
			(void)bdb::close_file(files_.file[i]);  // logs its own failure; nothing to undo
		files_.file[i] = nullptr;
	}
}

}  // namespace kora::dbcache
