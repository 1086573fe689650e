// account_counter.cpp - the id counter a build leaves in an id index: the uid counter
// of /etc/korauser.conf and the gid counter of /etc/group, each written back by the
// dump as a marker line, where the free-id searches start.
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
Status last_id(KORABDB *index, long *id) {
	void *key = nullptr, *value = nullptr;
	int cb_key = 0, cb_value = 0;
	if (index == nullptr)
		return Status::Fail(KLIB_ERR_SYSTEM);
	Status read = bdb::read_cursor(*index, KORA_BDB_CURSOR_LAST, true, &key, &cb_key, &value, &cb_value);
	if (read.ok())
		*id = field_int(std::string_view(static_cast<const char *>(key), static_cast<size_t>(cb_key)));
	std::free(key);  // the pairs the layer grows with malloc
	std::free(value);
	return read.ok() ? Status::Ok() : Status::Fail(KORA_BDB_ERR_READ);
}

}  // namespace

Status build_id_counter(KORABDB *index, dbcache::TextReads &reads, const IdCounter &counter) {
	long number = -1;
	if (Status st = marker_number(reads, counter, &number); !st.ok())
		return st;
	if (number < counter.low || number > counter.high)
		if (Status st = last_id(index, &number); !st.ok())
			return st;
	if (!dbcache::put_counter(index, counter.key, static_cast<int>(std::strlen(counter.key)),
	                          static_cast<int32_t>(number))
	         .ok())
		return Status::Fail(KORA_BDB_ERR_WRITE);
	return Status::Ok();
}

}  // namespace kora::account
