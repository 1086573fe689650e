// bdb_internal.hpp - what the areas above the database layer (the cache frame, the
// account and share caches) call in it without crossing the C boundary: each
// operation returns a Status and records nothing in the error state, and none
// exposes the fields of the handle (bdb_handle.hpp stays this layer's own).
// Each operation lives in the file of the exported function that does the same
// work, so its messages carry that file's name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string_view>

#include "core/status.hpp"
#include "kora/bdb.h"

namespace kora::bdb {

// Grows the caller's buffer pair to cbNeed bytes, as KORACheckAndRealloc does
// (bsd_check_and_realloc.cpp): KLIB_ERR_BAD_PARAMETER, KLIB_ERR_OUT_OF_MEMORY (the
// pair then released and NULL).
Status grow_pair(void **ppData, int *pcbAlloc, int cbNeed) noexcept;
// Releases a buffer of such a pair, as KORABDbFree does (NULL is nothing).
void free_buffer(void *data) noexcept;

// Opens a cache file as KORABDbOpen does (bdb_open.cpp): a new handle in *out, or
// its codes (KLIB_ERR_NO_SUCH_FILE, KLIB_ERR_INVALID_ARGUMENT for a file that holds
// no btree, KLIB_ERR_PERMISSION, KLIB_ERR_OPEN ...).
Status open_file(const char *path, int flags, int duplicates, KORABDB **out) noexcept;
// open_file(path, O_RDWR, ...) of an existing file that is never created or
// initialised at `path` (only a complete file is renamed there, while the caller
// holds the lock that guards such renames): the same checks, without the flock that
// keeps a file being initialised from being read half-made.
Status open_complete_file(const char *path, int duplicates, KORABDB **out) noexcept;
// Closes the file and frees the handle in every case; the close's failure is logged
// and returned (bdb_close.cpp). NULL is no failure.
Status close_file(KORABDB *handle) noexcept;

// The first record of `key`, without copying: *value points into the library's
// memory until the next call on this file. KLIB_ERR_NOT_FOUND when absent
// (bdb_get.cpp).
Status read_value(const KORABDB &handle, std::string_view key, std::string_view *value) noexcept;
// Stores a record, replacing a control key's records (bdb_set.cpp).
Status write_value(const KORABDB &handle, std::string_view key, std::string_view value) noexcept;
// Removes every record of `key`; KLIB_ERR_NOT_FOUND when absent (bdb_delete.cpp).
Status remove_key(const KORABDB &handle, std::string_view key) noexcept;
// Removes the one record of `key` holding `value`; KLIB_ERR_NOT_FOUND when there is
// none (bdb_delete_pair.cpp).
Status remove_pair(const KORABDB &handle, std::string_view key, std::string_view value) noexcept;
// Writes every record still held in memory to the file, so that a full device or
// an I/O error shows here rather than at a close that cannot report it
// (bdb_sync.cpp).
Status sync_file(const KORABDB &handle) noexcept;

// The record the cursor type `type` names (KORA_BDB_CURSOR_*), copied into the
// pairs as KORABDbCursorGet does, control keys passed over when `skip_control`; once
// a record is read the cursor type is KORA_BDB_CURSOR_NEXT. KLIB_ERR_END_OF_ENUM at
// the end (bdb_cursor_get.cpp).
Status read_cursor(KORABDB &handle, int type, bool skip_control, void **ppKey, int *pcbKey,
                   void **ppData, int *pcbData) noexcept;
// The record the handle's own cursor type names, exactly as KORABDbCursorGet reads
// it: the type is left as it stands after the read (bdb_cursor_get.cpp).
// KLIB_ERR_END_OF_ENUM at the end.
Status read_at_cursor(KORABDB &handle, bool skip_control, void **ppKey, int *pcbKey, void **ppData,
                      int *pcbData) noexcept;
// Sets what the next cursor read returns, as KORABDbCursorSetType does
// (bdb_cursor_set_type.cpp): KLIB_ERR_BAD_PARAMETER for a type that is none of
// KORA_BDB_CURSOR_*.
Status set_cursor_type(KORABDB &handle, int type) noexcept;

// The deprecation mark: 1 when a newer file replaced this one, 0 when current
// (bdb_deprecated_get.cpp, bdb_deprecated_set.cpp).
Status deprecated_get(const KORABDB &handle, int32_t *flag) noexcept;
Status deprecated_set(const KORABDB &handle, int32_t flag) noexcept;
// The 32-bit stamp of a text file's modification time (bdb_conf_sync_time_set.cpp),
// and whether the file holds exactly that of `mtime` (bdb_is_need_to_rebuild.cpp;
// a stamp that is absent or unreadable fails).
Status sync_time_set(const KORABDB &handle, time_t mtime) noexcept;
Status sync_time_matches(const KORABDB &handle, time_t mtime, bool *match) noexcept;

// The domain stamp: set to now (bdb_domain_expire_time_set.cpp), and whether the
// domain data is missing or older than KORA_BDB_DOMAIN_EXPIRE_SECONDS
// (bdb_domain_is_need_to_rebuild.cpp): no stamp yet needs it (KLIB_ERR_NOT_FOUND), an
// unreadable one does not (its failure).
Status domain_stamp_set(const KORABDB &handle) noexcept;
Status domain_needs_rebuild(const KORABDB &handle, bool *needs) noexcept;

// The status of the very file the handle holds open (fstat: KLIB_ERR_STAT), and its
// permission bits set (fchmod: KLIB_ERR_OPEN) (bdb_open.cpp).
Status file_status(const KORABDB &handle, struct stat *st) noexcept;
Status set_file_mode(const KORABDB &handle, mode_t mode) noexcept;
// The file's size when the handle opened it (bdb_open.cpp).
off_t opened_size(const KORABDB &handle) noexcept;

}  // namespace kora::bdb
