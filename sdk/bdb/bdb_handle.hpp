// bdb_handle.hpp - the KORABDB record behind the public opaque handle, its owner,
// and the record operations the exported functions of this area share. Each
// operation lives in the file of the exported function named after it, so its
// messages carry that file's name.
#pragma once

#include <db_185.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/status.hpp"
#include "kora/bdb.h"

// One open btree file.
struct _tag_KORABDB_ {
	DB *pDB;              // the library's handle of the open file
	int32_t iCursorType;  // what the next cursor read returns (KORA_BDB_CURSOR_*)
	int fdChecked;        // the descriptor the file was checked through, kept open
	                      // while the library may still open it by its /proc name
	off_t cbOpened;       // the file's size when it was opened
};

// The public record item is the library's item under another name.
static_assert(sizeof(KORADBT) == sizeof(DBT) && offsetof(KORADBT, data) == offsetof(DBT, data) &&
              offsetof(KORADBT, size) == offsetof(DBT, size));

namespace kora::bdb {

// Closes what a handle holds and frees it, ignoring every result: for error paths
// and for handles that were never handed out. KORABDbClose reports its own close.
struct HandleDeleter {
	void operator()(KORABDB *handle) const noexcept;
};
using HandleOwner = std::unique_ptr<KORABDB, HandleDeleter>;

// An item pointing at caller bytes (the library's item type has no const).
inline DBT item_of(const void *data, int size) noexcept {
	return DBT{const_cast<void *>(data), static_cast<size_t>(size)};
}

// An item pointing at caller bytes.
inline DBT item_of(std::string_view bytes) noexcept {
	return DBT{const_cast<char *>(bytes.data()), bytes.size()};
}
// The bytes of an item.
inline std::string_view bytes_of(const DBT &item) noexcept {
	return std::string_view(static_cast<const char *>(item.data), item.size);
}

// True when a key is a control key (its first byte is '#').
inline bool is_control_key(const DBT &key) noexcept {
	return key.size > 0 && static_cast<const char *>(key.data)[0] == '#';
}

// Copies an item into the pair and sets the size to its length (bdb_dbt_copyout.cpp).
Status copy_out(const DBT &item, void **ppData, int *pcbAlloc) noexcept;
// The first record of `key` into the pair; KLIB_ERR_NOT_FOUND when absent (bdb_get.cpp).
Status get_record(const KORABDB &handle, const DBT &key, void **ppData,
                  int *pcbAlloc) noexcept;
// Stores a record, replacing a control key's records (bdb_set.cpp).
Status put_record(const KORABDB &handle, const DBT &key, const DBT &value) noexcept;
// Removes every record of `key`; KLIB_ERR_NOT_FOUND when absent (bdb_delete.cpp).
Status delete_records(const KORABDB &handle, const DBT &key) noexcept;

// The works of the byte-view operations of bdb_internal.hpp.

// The first record of `key`, without copying: *value points into the library's
// memory and stays valid until the next call on this file. KLIB_ERR_NOT_FOUND when
// absent (bdb_get.cpp).
Status get_view(const KORABDB &handle, const DBT &key, DBT *value) noexcept;
// Removes the one record of `key` whose value equals `value` (in a file with
// duplicate keys the other records of the key stay); KLIB_ERR_NOT_FOUND when there
// is none. Moves the file's position (bdb_delete_pair.cpp).
Status delete_pair(const KORABDB &handle, const DBT &key, const DBT &value) noexcept;

// Whether the file of `fd` starts with a btree's meta page (bdb_meta.cpp): the
// library is given only such a file, or an empty one to initialise, so it never
// reports a file it cannot take on the caller's standard error.
bool holds_btree_meta(int fd) noexcept;

}  // namespace kora::bdb
