// record_index.cpp - records copied out of a walk and found by key
// (RecordIndex in dbcache_internal.hpp).
#include <algorithm>

#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

void RecordIndex::add(std::string_view key, std::string_view value) {
	entries_.push_back({arena_.size(), key.size(), value.size()});
	arena_.append(key).append(value);
}

Status RecordIndex::read(KORABDB *file, WalkKeys keys) {
	Walk walk(file, keys);
	while (walk.next())
		add(walk.key(), walk.value());
	sort();
	return walk.status();
}

void RecordIndex::sort() {
	auto by_key = [this](const Entry &a, const Entry &b) {
		return std::string_view(arena_).substr(a.at, a.key_size) < std::string_view(arena_).substr(b.at, b.key_size);
	};
	if (!std::is_sorted(entries_.begin(), entries_.end(), by_key))
		std::stable_sort(entries_.begin(), entries_.end(), by_key);  // the first of equal keys stays first
}

std::string_view RecordIndex::key(size_t i) const noexcept {
	return std::string_view(arena_).substr(entries_[i].at, entries_[i].key_size);
}

std::string_view RecordIndex::value(size_t i) const noexcept {
	return std::string_view(arena_).substr(entries_[i].at + entries_[i].key_size, entries_[i].value_size);
}

size_t RecordIndex::index_of(std::string_view key) const noexcept {
	auto at = std::lower_bound(entries_.begin(), entries_.end(), key, [this](const Entry &entry, std::string_view k) {
		return std::string_view(arena_).substr(entry.at, entry.key_size) < k;
	});
	if (at == entries_.end())
		return npos;
	size_t i = static_cast<size_t>(at - entries_.begin());
	return this->key(i) == key ? i : npos;
}

std::optional<std::string_view> RecordIndex::find(std::string_view key) const noexcept {
	size_t i = index_of(key);
	if (i == npos)
		return std::nullopt;
	return value(i);
}

}  // namespace kora::dbcache
