// ftp_add_chroot_user.cpp - KORAFTPAddChrootUser: adds names to the FTP chroot
// list, each name the list lacks once at its end; a missing list is created. The
// list's lock is held from the read to the new list's move.
#include <cerrno>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "ftp/chroot_list.hpp"

namespace {

using kora::Status;

// Rewrites the list with the caller's names added; a name the file holds already
// leaves the caller's list.
Status add_to(FILE *in, PKLIBSZLIST names) {
	auto keep_and_drop_from_names = [names](const char *name) {
		int idx = kora::ftp::find_name(names, name);
		if (idx >= 0)
			static_cast<void>(SzKLIBSzListRemove(names, idx));  // a valid index: cannot fail
		return true;
	};
	return kora::ftp::rewrite(in, keep_and_drop_from_names, names);
}

Status add_names(PKLIBSZLIST names) {
	kora::SettingsLock lock;
	if (Status st = kora::ftp::lock_list(&lock); !st.ok())
		return st;
	// Two rounds: a list that another process creates while this one creates it
	// too is rewritten on the second.
	for (int round = 0; round < 2; ++round) {
		kora::UniqueFile in;
		if (Status st = kora::ftp::open_list(in); !st.ok()) {
			KORA_LOG_FAILURE(st, "open", SZF_FTP_CHROOT_LIST);
			return st;
		}
		if (in)
			return add_to(in.get(), names);
		bool created = false;
		if (Status st = kora::ftp::create(names, &created); !st.ok() || created)
			return st;
	}
	return Status::Fail(KLIB_ERR_OPEN, EEXIST);
}

}  // namespace

extern "C" KORA_EXPORT int KORAFTPAddChrootUser(PKLIBSZLIST pList) {
	if (pList == nullptr)
		return -1;
	if (kora::ftp::holds_line_break(pList))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	Status st = kora::guarded([&] { return add_names(pList); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
