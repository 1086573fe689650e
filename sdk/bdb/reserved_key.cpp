// reserved_key.cpp - reading and writing the layer's 32-bit control keys.
#include "bdb/reserved_key.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kora::bdb {

Status store_int(const KORABDB &handle, ReservedKey key, int32_t value) noexcept {
	return put_record(handle, item_of(key.name, key.length), item_of(&value, sizeof value));
}

Status load_copy(const KORABDB &handle, ReservedKey key, void **ppData) noexcept {
	int size = 0;  // the caller's pointer must be NULL: a fresh buffer of its own
	Status status = get_record(handle, item_of(key.name, key.length), ppData, &size);
	if (!status.ok())
		return status;
	if (size != sizeof(int32_t)) {
		std::free(*ppData);
		*ppData = nullptr;
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	return Status::Ok();
}

// Read in place: the value is copied out before anything else uses the file.
Status load_int(const KORABDB &handle, ReservedKey key, int32_t *value) noexcept {
	DBT found;
	Status status = get_view(handle, item_of(key.name, key.length), &found);
	if (!status.ok())
		return status;
	if (found.size != sizeof *value)
		return Status::Fail(KLIB_ERR_MALFORMED);
	std::memcpy(value, found.data, sizeof *value);
	return Status::Ok();
}

}  // namespace kora::bdb
