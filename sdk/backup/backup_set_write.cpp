// backup_set_write.cpp - the writer of one backup set's section, for both kinds of
// set: the checks that keep a set from writing keys or sections of its own, the
// section's old keys merged with the set's, and the new or rewritten section.
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "backup/backup_internal.hpp"
#include "core/boundary.hpp"
#include "core/fd.hpp"
#include "core/settings_file.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "kora/hash.h"

namespace kora::backup {

namespace {

// The string area of a set's key hash.
constexpr int kHashArea = 1024;

struct HashFree {
	void operator()(KLIBSZHASH *hash) const noexcept { KLIBSzHashFree(hash); }
};
using HashPtr = std::unique_ptr<KLIBSZHASH, HashFree>;

bool has_line_break(const char *text) noexcept {
	return text != nullptr && std::strpbrk(text, "\n\r") != nullptr;
}

// A set whose name or values would start lines of their own is refused whole.
bool set_is_writable(const char *old_name, const char *name,
                     const std::vector<KeyValue> &values) noexcept {
	if (name == nullptr || name[0] == '\0' || has_line_break(name) || has_line_break(old_name))
		return false;
	for (const KeyValue &v : values)
		if (has_line_break(v.value))
			return false;
	return true;
}

// *exists: `file` has a header of section `name`.
Status section_exists(const char *file, const char *name, bool *exists) noexcept {
	*exists = false;
	UniqueFile in;
	Status st = kora::file::open_for_reading(file, in);
	if (!st.ok())
		return st;
	kora::file::LineReader line;
	while (!*exists && line.next(in.get()))
		*exists = kora::file::is_header_of(line.data(), line.size(), name);
	return *exists ? Status::Ok() : line.status(in.get(), KLIB_ERR_READ, file);
}

// Loads section `old_name` into *hash: *existing when it holds a key line.
Status load_old_section(const char *file, const char *old_name, HashPtr *hash,
                        bool *existing) noexcept {
	PKLIBSZHASH raw = hash->release();
	Status st = kora::file::get_section(file, old_name, &raw);
	hash->reset(raw);  // the reader may have moved it, also when it failed
	if (!st.ok())
		return st;
	*existing = (*hash)->nItem > 0;
	return Status::Ok();
}

Status put_values(const std::vector<KeyValue> &values, HashPtr *hash) noexcept {
	for (const KeyValue &v : values) {
		if (v.value == nullptr)
			continue;  // the key stays as the section held it
		PKLIBSZHASH raw = hash->release();
		Status stored = kora::hash::set_value(&raw, v.key, v.value);
		hash->reset(raw);
		if (!stored.ok())
			return stored;
	}
	return Status::Ok();
}

// Root's file of `mode`: created empty when missing and `create` is set, an
// existing one of another owner or mode brought to them (a rewrite keeps the mode
// it finds; the caller's umask never decides it).
Status settle_file(const char *file, mode_t mode, bool create, const char *source) noexcept {
	Status status = kora::settle_file_mode(file, kora::FileAttributes::owned(0, 0, mode), create);
	if (status.ok())
		return status;
	if (status.code() == KLIB_ERR_STAT) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source),
		              "Failed to stat file [%s], errno=[%d/%s]", file, status.sys_errno(),
		              strerror(status.sys_errno()));
		return status;
	}
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source), "Failed to open file [%s], errno=[%d/%s]",
	              file, status.sys_errno(), strerror(status.sys_errno()));
	return Status::Fail(KLIB_ERR_OPEN, status.sys_errno());
}

Status add_section(const char *file, mode_t mode, const char *name, const KLIBSZHASH *hash,
                   const char *source) noexcept {
	Status st = settle_file(file, mode, true, source);
	if (!st.ok())
		return st;
	bool added = false;
	st = kora::guarded([&] { return kora::file::add_section(file, name, hash, kLineFormat, &added); });
	if (st.ok() && added)
		return Status::Ok();
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source),
	              "ErrKLIBFileAddSection() failed!! szFile=[%s], section=[%s], errno=[0x%04X]",
	              file, name, static_cast<unsigned>(st.code()));
	// Not added without a failure: a section of that name is there already.
	return st.ok() ? Status::Fail(KLIB_ERR_BAD_PARAMETER) : st;
}

Status rewrite_section(const char *file, const char *old_name, const char *name,
                       const KLIBSZHASH *hash, const char *source) noexcept {
	if (std::strcmp(old_name, name) != 0) {
		// A rename onto another set would leave two sections of one name.
		bool taken = false;
		Status st = section_exists(file, name, &taken);
		if (!st.ok() || taken) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source),
			              "the set [%s] cannot be renamed to [%s]: %s", old_name, name,
			              taken ? "a set of that name exists" : "the file cannot be read");
			return taken ? Status::Fail(KLIB_ERR_BAD_PARAMETER) : st;
		}
	}
	bool found = false;
	Status st = kora::guarded(
	    [&] { return kora::file::modify_section(file, old_name, name, hash, true, kLineFormat, &found); });
	if (st.ok())
		return Status::Ok();  // not found: the section vanished meanwhile
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source),
	              "ErrKLIBFileSetSection() failed!! szFile=[%s], old_section=[%s], new_section=[%s], "
	              "errno=[0x%04X]",
	              file, old_name, name, static_cast<unsigned>(st.code()));
	return st;
}

// The set's section read, merged and written, under the file's lock.
Status write_locked(const char *file, mode_t mode, const char *old_name, const char *name,
                    const std::vector<KeyValue> &values, const char *source) noexcept {
	if (Status st = settle_file(file, mode, false, source); !st.ok())
		return st;
	HashPtr hash(KLIBSzHashAlloc(kHashArea));
	if (!hash)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	bool existing = false;
	if (old_name != nullptr && old_name[0] != '\0') {
		Status st = load_old_section(file, old_name, &hash, &existing);
		if (!st.ok())
			return st;
	}
	Status st = put_values(values, &hash);
	if (!st.ok())
		return st;
	return existing ? rewrite_section(file, old_name, name, hash.get(), source)
	                : add_section(file, mode, name, hash.get(), source);
}

}  // namespace

Status write_set(const char *file, mode_t mode, const char *old_name, const char *name,
                 const std::vector<KeyValue> &values, const char *source) noexcept {
	if (!set_is_writable(old_name, name, values)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source),
		              "the set [%s] is refused: an empty name, or a line break in a name or value",
		              name != nullptr ? name : "(null)");
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	// Writers of one file take turns from the read of the old section until the new
	// file is in place: no set of another writer is lost to this one's rename.
	SettingsLock lock;
	if (Status st = lock.take(file); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(source), "Failed to lock [%s], errno=[0x%04X]",
		              file, static_cast<unsigned>(st.code()));
		return st;
	}
	return write_locked(file, mode, old_name, name, values, source);
}

}  // namespace kora::backup
