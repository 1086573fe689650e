// key_value_index.hpp - one read of a settings file that then answers any number of
// key lookups, each exactly as KLIBFileGetKeyValue without flags would have answered
// it at the time of the read: the first key line of a key decides, its value
// trimmed as the reader trims it, a key line without a value reads as absent.
//
// For callers that look up many keys of one file (a key per user): they read the
// file once instead of once per key. Exported for the update program
// (KORA_INTERNAL); no promise to other programs.
//
// Use:
//   kora::file::KeyValueIndex mail;
//   kora::Status st = mail.load("/etc/mail");
//   int found = 0;
//   if (st.ok()) st = mail.get(name, buf, sizeof buf, &found);
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "core/export.hpp"
#include "core/status.hpp"

namespace kora::file {

class KORA_INTERNAL KeyValueIndex {
 public:
	// Reads `path` whole, replacing what an earlier load held. KLIB_ERR_OPEN (also a
	// missing file), KLIB_ERR_READ (reading failed part way, or a directory),
	// KLIB_ERR_OUT_OF_MEMORY: the index is then empty.
	Status load(const char *path) noexcept;

	// The value of `key` into `buf` (`size` bytes): *result is its length + 1, 0 when
	// the key is absent or has no value. KLIB_ERR_BUFFER_TOO_SMALL when `buf` is
	// given and the value with its NUL does not fit (nothing copied); a NULL `buf`
	// only asks for the size.
	Status get(const char *key, char *buf, int size, int *result) const noexcept;

 private:
	// The first key line of each key: its value, or none.
	std::unordered_map<std::string, std::optional<std::string>> first_;
};

}  // namespace kora::file
