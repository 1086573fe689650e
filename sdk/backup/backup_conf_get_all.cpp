// backup_conf_get_all.cpp - KORABackupConfGetAll: every set of one kind read into
// an array of records, in file order.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup/backup_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "kora/str.h"
#include "share/share_internal.hpp"

namespace {

using kora::Status;

constexpr int kHashArea = 1024;
constexpr size_t kSetNameSize = 195;  // the longest set name read, NUL included

// The array being filled: owns its records until it is handed to the caller.
class SetArray {
 public:
	SetArray(int type, int count) noexcept
	    : type_(type), count_(count), slots_(static_cast<void **>(calloc(count, sizeof(void *)))) {}
	SetArray(const SetArray &) = delete;
	SetArray &operator=(const SetArray &) = delete;
	~SetArray() {
		if (filled_ > 0)
			KORABackupConfFreeAll(slots_, filled_, type_ == BACKUP_TYPE_NETBKP ? 0 : 1);
		else
			free(slots_);
	}

	bool allocated() const noexcept { return slots_ != nullptr; }
	bool full() const noexcept { return filled_ >= count_; }
	int filled() const noexcept { return filled_; }
	int count() const noexcept { return count_; }

	// Builds the record of set `name` from `keys` into the next slot.
	Status add(const std::string &name, const KLIBSZHASH *keys) noexcept {
		void *record = nullptr;
		Status st;
		if (type_ == BACKUP_TYPE_NETBKP) {
			PKORANETBKPCONF set = nullptr;
			st = kora::backup::alloc_net_set(name.c_str(), keys, &set);
			record = set;
		} else {
			PKORALOCALBKPCONF set = nullptr;
			st = kora::backup::alloc_local_set(name.c_str(), keys, &set);
			record = set;
		}
		if (!st.ok()) {
			KORA_LOG_ERR("%s() failed!! szCurSetName=[%s], idx=[%d], errno=[0x%04X]",
			             type_ == BACKUP_TYPE_NETBKP ? "KORANetBkpConfAlloc" : "KORALocalBkpConfAlloc",
			             name.c_str(), filled_, static_cast<unsigned>(st.code()));
			return st;
		}
		slots_[filled_++] = record;
		return Status::Ok();
	}
	void **release() noexcept {
		void **slots = slots_;
		slots_ = nullptr;
		return slots;
	}

 private:
	int type_;
	int count_;
	void **slots_;
	int filled_ = 0;
};

// The sets' reader: the pending set's name and keys.
struct Pending {
	std::string name;  // empty: no set (before the first section, or a nameless one)
	PKLIBSZHASH keys = nullptr;
	~Pending() { KLIBSzHashFree(keys); }
};

// Ends the pending set: its record goes into the array.
Status close_pending(Pending *p, SetArray *sets) noexcept {
	if (sets->full()) {
		KORA_LOG_ERR("iCount [%d] >= cBkpset [%d].", sets->filled(), sets->count());
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	return p->name.empty() ? Status::Ok() : sets->add(p->name, p->keys);
}

// A key line of the pending set: trimmed, split at its first "=", key and value
// trimmed (one pair of quotes dropped). Blank lines and lines without a key pass.
Status add_key_line(std::string text, Pending *p) {
	// The trimmer fails only for arguments it cannot use (KLIB_ERR_BAD_PARAMETER).
	if (KLIBStrTrimSpace(text.data(), nullptr) < 0) {
		KORA_LOG_ERR("KLIBStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", text.c_str(),
		             static_cast<unsigned>(KLIB_ERR_BAD_PARAMETER));
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	text.resize(std::strlen(text.c_str()));
	if (text.empty())
		return Status::Ok();
	const size_t eq = text.find('=');
	std::string key = text.substr(0, eq == std::string::npos ? 0 : eq);
	std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
	if (eq == std::string::npos || KLIBStrTrimSpace(key.data(), nullptr) <= 0 ||
	    KLIBStrTrimSpace(value.data(), nullptr) < 0) {
		KORA_LOG_ERR("KLIBStrSepPair [%s] failed!! errno=[0x%04X]", text.c_str(),
		             static_cast<unsigned>(KLIB_ERR_BAD_PARAMETER));
		return Status::Ok();
	}
	if (Status st = kora::hash::set_value(&p->keys, key.c_str(), value.c_str()); !st.ok()) {
		KORA_LOG_ERR("KLIBSzHashSetValue() failed. errno=[0x%04X]", static_cast<unsigned>(st.code()));
		return st;
	}
	return Status::Ok();
}

Status read_sets(const char *file, SetArray *sets) {
	Pending pending;
	pending.keys = KLIBSzHashAlloc(kHashArea);
	if (pending.keys == nullptr) {
		KORA_LOG_ERR("out of memory!!");
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	kora::UniqueFile in;
	Status st = kora::file::open_for_reading(file, in);
	kora::file::LineReader line;
	while (st.ok() && line.next(in.get())) {
		std::string text(line.data(), line.text_size());
		if (kora::file::is_section(line.data(), static_cast<int>(line.size()))) {
			st = close_pending(&pending, sets);
			pending.name = kora::share::section_name(text, kSetNameSize);
			pending.keys = KLIBSzHashClear(pending.keys);
		} else if (!pending.name.empty()) {
			st = add_key_line(std::move(text), &pending);
		}
	}
	if (st.ok())
		st = line.status(in.get(), KLIB_ERR_READ, file);
	return st.ok() ? close_pending(&pending, sets) : st;
}

}  // namespace

namespace kora::backup {

Status read_all_sets(const char *file, int type, void ***array, int *count) {
	*array = nullptr;
	*count = 0;
	int sections = 0;
	Status st = kora::backup::count_sections(file, &sections);
	if (!st.ok()) {
		KORA_LOG_ERR("KORABackupConfSectionCount() failed!! errno=[0x%04X]", static_cast<unsigned>(st.code()));
		return st;
	}
	if (sections == 0)
		return Status::Ok();
	SetArray sets(type, sections);
	if (!sets.allocated()) {
		KORA_LOG_ERR("out of memory!!");
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	st = read_sets(file, &sets);
	if (!st.ok())
		return st;
	*count = sets.filled();
	*array = *count > 0 ? sets.release() : nullptr;
	return Status::Ok();
}

}  // namespace kora::backup

extern "C" {

KORA_EXPORT int KORABackupConfGetAll(void ***ppArray, int iType) {
	if (ppArray == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	*ppArray = nullptr;
	int count = 0;
	const char *file = iType == BACKUP_TYPE_NETBKP ? SZF_NETBKP_CONF : SZF_LOCALBKP_CONF;
	Status st = kora::guarded([&] { return kora::backup::read_all_sets(file, iType, ppArray, &count); });
	return st.ok() ? count : KORA_FAIL(st);
}

}  // extern "C"
