// backup_internal.hpp - the backup-set area's internal interface: counting
// sections, the value copies of the records, and the one writer of a set's section
// that both kinds of set use.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/status.hpp"
#include "kora/backup.h"

namespace kora::backup {

// The line format of every key line of a set.
inline constexpr const char *kLineFormat = "\t%s=\"%s\"\n";

// Number of section header lines of `path` into *count; 0 when it does not exist.
// KLIB_ERR_OPEN, KLIB_ERR_READ.
Status count_sections(const char *path, int *count) noexcept;

// KORABackupConfGetAll's work on `file`: the sets of `type` (BACKUP_TYPE_NETBKP or
// any other for local sets) into *array (NULL for none) and their number into *count.
Status read_all_sets(const char *file, int type, void ***array, int *count);

// A heap copy of the value of `key` in `hash`, or of `fallback` when it is absent;
// NULL when out of memory.
char *copy_value(const KLIBSZHASH *hash, const char *key, const char *fallback) noexcept;
// The value of `key` read as atoi reads it, or `fallback` when absent.
int int_value(const KLIBSZHASH *hash, const char *key, int fallback) noexcept;

// KORANetBkpConfAlloc and KORALocalBkpConfAlloc without the boundary: the record
// of set `name` built from the section's keys `hash` into *out (NULL on failure).
// KLIB_ERR_BAD_PARAMETER for a NULL or empty name or a NULL hash,
// KLIB_ERR_OUT_OF_MEMORY (nothing left allocated).
Status alloc_net_set(const char *name, const KLIBSZHASH *hash, PKORANETBKPCONF *out) noexcept;
Status alloc_local_set(const char *name, const KLIBSZHASH *hash, PKORALOCALBKPCONF *out) noexcept;

// One key of a set as a writer gives it: the value, or NULL to leave the key as the
// section holds it.
struct KeyValue {
	const char *key;
	const char *value;
};

// Writes set `name` to `file` with `values`: with `old_name` NULL, empty or naming a
// section without key lines as a new section (the file created empty when
// missing), else over section `old_name`, renamed to `name`, keeping the keys it
// does not give. The read, change and replacement are made under the file's own
// lock (core/settings_file.hpp), into root's file of `mode` (a missing one created
// so, an existing one of another owner or mode brought to it first). Refused with
// KLIB_ERR_BAD_PARAMETER before anything is written: a NULL or empty name, LF or
// CR in the name or a value, a rename onto another existing section. Failures are
// logged with the caller's `source` file name.
Status write_set(const char *file, mode_t mode, const char *old_name, const char *name,
                 const std::vector<KeyValue> &values, const char *source) noexcept;

}  // namespace kora::backup

namespace kora::backup {

// The dest_type text of a local set's destination type; "" for any other number.
const char *dest_type_text(int type) noexcept;

}  // namespace kora::backup
