// ftp_enum_chroot_user.cpp - KORAFTPEnumChrootUser: the names of the FTP chroot
// list added to a caller's list, local names in their case-insensitive order and,
// when domain users have home folders, the domain names after them.
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "ftp/chroot_list.hpp"
#include "list/list_internal.hpp"

namespace {

using kora::Status;

// Whether domain users are listed: enableduserhome of the main settings file is
// "yes" in any case; absent (or the file missing) counts as no. A settings file
// that cannot be read is a failure, never a "no".
Status read_domain_switch(bool *on) {
	char value[8] = {};
	int found = 0;
	Status st = kora::file::get_key_value(SZF_KORA_INFO, "enableduserhome", value,
	                                      sizeof value, 0, &found);
	if (st.code() == KLIB_ERR_OPEN && st.sys_errno() == ENOENT)
		st = Status::Ok();
	if (st.code() == KLIB_ERR_BUFFER_TOO_SMALL)
		st = Status::Ok();  // a longer value is no "yes"
	if (!st.ok()) {
		KORA_LOG_FAILURE(st, "read enableduserhome", SZF_KORA_INFO);
		return st;
	}
	*on = found > 0 && strcasecmp(value, "yes") == 0;
	return Status::Ok();
}

// Reads the names: domain names (with a backslash) into `domain` when `with_domain`
// (else skipped), the others into *list.
Status collect(FILE *in, PKLIBSZLIST *list, PKLIBSZLIST *domain, bool with_domain) {
	return kora::ftp::read_names(in, [&](const char *name) {
		bool is_domain = std::strchr(name, '\\') != nullptr;
		if (is_domain && !with_domain)
			return Status::Ok();
		Status st = kora::list::push(is_domain ? domain : list, name);
		if (!st.ok())
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(KORA_SOURCE_FILE),
			              "KLIBSzListPush failed!! err=[%d]", st.code());
		return st;
	});
}

// The enumeration; *count is the list's item count afterwards (0: no file).
Status enumerate(PKLIBSZLIST *list, int *count) {
	KLIBSZLIST *work = nullptr;
	if (!kora::list::allocate(1024, &work).ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to malloc for list.");
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	kora::ListOwner domain(work);
	Status st = kora::list::sort(*list, KLIB_SZLIST_SORT_CASE);
	if (st.ok())
		st = kora::list::sort(domain.get(), KLIB_SZLIST_SORT_CASE);
	bool with_domain = false;
	if (st.ok())
		st = read_domain_switch(&with_domain);
	kora::UniqueFile in;
	if (st.ok() && !(st = kora::ftp::open_list(in)).ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(KORA_SOURCE_FILE),
		              "fopen failed!! err=[%s]\n", st.error_text());
	if (!st.ok() || !in)
		return st;  // no list file: nothing to add, 0
	PKLIBSZLIST domain_list = domain.release();
	st = collect(in.get(), list, &domain_list, with_domain);
	domain.reset(domain_list);
	if (!st.ok())
		return st;
	(*list)->iSortType = KLIB_SZLIST_UNSORTED;
	domain_list->iSortType = KLIB_SZLIST_UNSORTED;
	if (with_domain && !(st = kora::list::merge(list, domain_list)).ok())
		return st;
	*count = (*list)->nItem;
	return Status::Ok();
}

}  // namespace

extern "C" KORA_EXPORT int KORAFTPEnumChrootUser(PKLIBSZLIST *ppList) {
	if (ppList == nullptr || *ppList == nullptr)
		return -1;
	int count = 0;
	Status st = kora::guarded([&] { return enumerate(ppList, &count); });
	// Failures are logged where they happen; the enumeration stores no code.
	return st.ok() ? count : -1;
}
