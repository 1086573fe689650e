// ftp_delete_chroot_user.cpp - KORAFTPDeleteChrootUser: removes names from the FTP
// chroot list, holding the list's lock from the read to the new list's move.
#include <syslog.h>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "ftp/chroot_list.hpp"

namespace {

using kora::Status;

Status delete_names(const KLIBSZLIST *names) {
	kora::SettingsLock lock;
	if (Status st = kora::ftp::lock_list(&lock); !st.ok())
		return st;
	kora::UniqueFile in;
	if (Status st = kora::ftp::open_list(in); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE("KORAFTPDeleteChrootUser"),
		              "fopen failed!! err=[%s]\n", st.error_text());
		return st;
	}
	if (!in)
		return Status::Ok();  // no list: nobody to remove
	auto not_named = [names](const char *name) { return kora::ftp::find_name(names, name) < 0; };
	return kora::ftp::rewrite(in.get(), not_named, nullptr);
}

}  // namespace

extern "C" KORA_EXPORT int KORAFTPDeleteChrootUser(PKLIBSZLIST pList) {
	if (pList == nullptr)
		return -1;
	Status st = kora::guarded([&] { return delete_names(pList); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
