// user_chroot_list_rename.cpp - USERIChrootListRename: the stored renames carried into
// the FTP chroot user list, so that a confined user stays confined under the new name.
//
// The list is changed in one rewrite: the old names leave it and the new ones join it
// in the same new file, which replaces the old one only when it was written whole. A
// failure leaves the list as it was; no step can drop the old names without adding
// the new ones. Dropping first makes a change of case only work (alice leaves, Alice
// joins). The list's lock is held from the read until the new list is in, so no name
// another writer adds meanwhile is lost under it.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "ftp/chroot_list.hpp"
#include "list/list_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

struct FreeList {
	void operator()(KLIBSZLIST *list) const noexcept { std::free(list); }
};
using NameList = std::unique_ptr<KLIBSZLIST, FreeList>;

constexpr int kListBytes = 1024;

Status new_list(NameList *list) {
	KLIBSZLIST *made = nullptr;
	if (Status st = list::allocate(kListBytes, &made); !st.ok()) {
		KORA_LOG_ERR("Failed to malloc list.");
		return st;
	}
	list->reset(made);
	return Status::Ok();
}

Status push(NameList *list, const char *name) {
	KLIBSZLIST *items = list->release();
	Status st = list::push(&items, name);
	list->reset(items);
	if (!st.ok())
		KORA_LOG_ERR("KLIBSzListPush failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

// The names the list holds now (a missing list holds none).
Status current_names(FILE *in, NameList *names) {
	if (in == nullptr)
		return Status::Ok();
	Status st = ftp::read_names(in, [&](const char *name) { return push(names, name); });
	if (!st.ok())
		KORA_LOG_ERR("KORAFTPEnumChrootUser failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

// The list rewritten without the dropped names and with the added ones; an added
// name the list still holds (in any case) is not added twice.
Status rewrite_list(FILE *in, const KLIBSZLIST *dropped, KLIBSZLIST *added, FileChange *change) {
	if (ftp::holds_line_break(added))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	rewind(in);
	auto keep = [&](const char *name) {
		if (ftp::find_name(dropped, name) >= 0)
			return false;
		const int idx = ftp::find_name(added, name);
		if (idx >= 0)
			static_cast<void>(SzKLIBSzListRemove(added, idx));  // a valid index: cannot fail
		return true;
	};
	Status st = ftp::rewrite(in, keep, added, change);
	if (!st.ok())
		KORA_LOG_ERR("chroot list rename failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

Status rename_in_chroot_list(const std::vector<Rename> &renames, SettingsLock *lock, FileChange *change) {
	NameList current, dropped, added;
	for (NameList *list : {&current, &dropped, &added})
		if (Status st = new_list(list); !st.ok())
			return st;
	if (Status st = ftp::lock_list(lock); !st.ok())
		return st;
	UniqueFile in;
	if (Status st = ftp::open_list(in); !st.ok()) {
		KORA_LOG_ERR("KORAFTPEnumChrootUser failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	if (Status st = current_names(in.get(), &current); !st.ok())
		return st;
	for (const Rename &rename : renames) {
		if (ftp::find_name(current.get(), rename.original.c_str()) < 0)
			continue;
		if (Status st = push(&dropped, rename.original.c_str()); !st.ok())
			return st;
		if (Status st = push(&added, rename.final_name.c_str()); !st.ok())
			return st;
	}
	if (dropped->nItem == 0 || added->nItem == 0)
		return Status::Ok();
	return rewrite_list(in.get(), dropped.get(), added.get(), change);
}

}  // namespace kora::userset

namespace {

// The stored entries whose old name differs from the record's name (byte for byte).
std::vector<kora::userset::Rename> entry_renames(const unsigned char *stored, const char *const *old_names,
                                                 KORAUSER *const *users, int n) {
	std::vector<kora::userset::Rename> renames;
	for (int i = 0; i < n; ++i) {
		const KORAUSER *user = users[i];
		if (stored[i] != 0 && old_names[i] != nullptr && user != nullptr && user->szName != nullptr &&
		    std::strcmp(old_names[i], user->szName) != 0)
			renames.push_back({old_names[i], user->szName});
	}
	return renames;
}

}  // namespace

extern "C" KORA_EXPORT int USERIChrootListRename(const unsigned char *rgfStored, const char *const *rgszOldName,
                                                 KORAUSER *const *rgpUser, int n) {
	if (rgfStored == nullptr || rgszOldName == nullptr || rgpUser == nullptr || n < 0)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	const kora::Status st = kora::guarded([&] {
		kora::SettingsLock lock;
		return kora::userset::rename_in_chroot_list(entry_renames(rgfStored, rgszOldName, rgpUser, n), &lock);
	});
	return st.ok() ? 0 : KORA_FAIL(st);
}
