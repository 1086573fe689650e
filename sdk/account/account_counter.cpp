// account_counter.cpp - the id counter a build leaves in an id index: the uid counter
// of /etc/korauser.conf and the gid counter of /etc/group, each written back by the
// dump as a marker line; and the free-id search that starts from it.
#include <cstring>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"

namespace kora::account {

namespace {

// The number of the first marker line followed by '$' (the last one read when none
// is), -1 when the file holds no marker.
Status marker_number(dbcache::TextReads &reads, const IdCounter &counter, long *number) {
	LineFile file;
	if (Status st = file.open(reads, counter.path); !st.ok())
		return st;
	const size_t marker_length = std::strlen(counter.marker);
	*number = -1;
	while (file.next()) {
		const char *hash = std::strchr(file.data(), '#');
		if (hash == nullptr || std::strncmp(hash, counter.marker, marker_length) != 0)
			continue;
		char *end = nullptr;
		*number = std::strtol(hash + marker_length, &end, 10);
		if (*end == '$')
			return Status::Ok();
	}
	return file.finish();
}

// The highest id of an id index: its last key (control keys sort first).
// KLIB_ERR_END_OF_ENUM for an index without ids, KORA_BDB_ERR_READ when it cannot
// be read.
Status last_id(KORABDB *index, long *id) {
	void *key = nullptr, *value = nullptr;
	int cb_key = 0, cb_value = 0;
	if (index == nullptr)
		return Status::Fail(KLIB_ERR_SYSTEM);
	Status read = bdb::read_cursor(*index, KORA_BDB_CURSOR_LAST, true, &key, &cb_key, &value, &cb_value);
	if (read.ok())
		*id = id_of_key(std::string_view(static_cast<const char *>(key), static_cast<size_t>(cb_key)));
	std::free(key);  // the pairs the layer grows with malloc
	std::free(value);
	if (read.ok() || read.code() == KLIB_ERR_END_OF_ENUM)
		return read;
	return Status::Fail(KORA_BDB_ERR_READ, read.sys_errno());
}

// Where a free-id search starts: the counter plus one, else the highest id plus one
// (low for an index without ids), low when that lies outside low + 1 .. high.
Status search_start(KORABDB *index, const IdSearch &search, int *start) {
	int32_t counter = 0;
	long last = 0;
	Status st = dbcache::get_counter(index, search.counter_key, static_cast<int>(std::strlen(search.counter_key)),
	                                 &counter);
	if (st.ok())
		last = counter;
	else if (st.code() != KLIB_ERR_NOT_FOUND)
		return Status::Fail(KORA_BDB_ERR_READ, st.sys_errno());
	else if (st = last_id(index, &last); st.code() == KLIB_ERR_END_OF_ENUM)
		last = search.low;
	else if (!st.ok())
		return st;
	const long next = last + 1;
	*start = next > search.low && next <= search.high ? static_cast<int>(next) : search.low;
	return Status::Ok();
}

Status id_taken(KORABDB *index, int id, bool *taken) {
	std::string_view value;
	Status st = dbcache::get_view(index, dbcache::with_nul(id_key(id)), &value);
	*taken = st.ok();
	return st.ok() || st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
}

}  // namespace

Status free_id(KORABDB *index, KORABDB *names, const IdSearch &search, int *id) {
	int start = 0;
	if (Status st = search_start(index, search, &start); !st.ok())
		return st;
	KeptAccounts kept;
	if (Status st = read_kept_accounts(names, &kept); !st.ok())
		return Status::Fail(KORA_BDB_ERR_READ, st.sys_errno());
	int candidate = start;
	do {
		bool taken = (search.reserved != nullptr && search.reserved(candidate)) || kept.ids.count(candidate) != 0;
		if (!taken)
			if (Status st = id_taken(index, candidate, &taken); !st.ok())
				return st;
		if (!taken) {
			*id = candidate;
			return Status::Ok();
		}
		candidate = candidate == search.high ? search.low : candidate + 1;
	} while (candidate != start);
	return Status::Fail(search.all_taken);
}

Status build_id_counter(KORABDB *index, dbcache::TextReads &reads, const IdCounter &counter) {
	long number = -1;
	if (Status st = marker_number(reads, counter, &number); !st.ok())
		return st;
	if (number < counter.low || number > counter.high)
		if (Status st = last_id(index, &number); !st.ok())
			return st.code() == KLIB_ERR_END_OF_ENUM ? Status::Fail(KORA_BDB_ERR_READ) : st;
	if (!dbcache::put_counter(index, counter.key, static_cast<int>(std::strlen(counter.key)),
	                          static_cast<int32_t>(number))
	         .ok())
		return Status::Fail(KORA_BDB_ERR_WRITE);
	return Status::Ok();
}

}  // namespace kora::account
