// ftputil_conn_security_deny_ip_delete.cpp - ConnSecurityDenyIPDelete: the FTP
// service's deny list without the lines of given addresses (of every daemon, or of
// one daemon alone for the update program); every other line keeps its bytes and
// order, and the file its owner and mode. Made under the deny list's own lock.
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_set>

#include "autoblock/autoblock_internal.hpp"
#include "autoblock/deny_list.hpp"
#include "core/atomic_file.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/settings_file.hpp"
#include "file/file_internal.hpp"

namespace kora::autoblock {

namespace {

using Addresses = std::unordered_set<std::string_view>;

// True when the line is an entry of one of `addresses` that denies `daemon` alone;
// `copy` is the work buffer.
bool is_listed(const file::LineReader &line, std::string &copy, const Addresses &addresses,
               const char *daemon) {
	copy.assign(line.data(), line.size());
	const char *daemons = "";
	const char *address = deny_line_field(copy.data(), &daemons);
	return address != nullptr && addresses.count(address) > 0 && denies_only(daemons, daemon);
}

// Copies the lines to keep into `out`; *dropped counts the others.
Status copy_kept(FILE *in, AtomicFile &out, const Addresses &addresses, const char *daemon,
                 int *dropped) {
	file::LineReader line;
	std::string copy;
	while (line.next(in)) {
		if (is_listed(line, copy, addresses, daemon)) {
			++*dropped;
			continue;
		}
		if (Status st = out.write(line.data(), line.size()); !st.ok()) {
			KORA_LOG_ERR("fputs(szBuf, pfStreamOut) failed; [szBuf] == [%s]", line.data());
			return st;
		}
	}
	return line.status(in, KLIB_ERR_READ, SZF_HOSTS_DENY);
}

Status prune(const KLIBSZLIST *list, const char *daemon, int *dropped) {
	Addresses addresses;
	for (int i = 0; i < list->nItem; ++i)
		if (list->rgszItem[i] != nullptr && list->rgszItem[i][0] != '\0')
			addresses.insert(list->rgszItem[i]);
	UniqueFile in(robust_fopen(SZF_HOSTS_DENY, "r"));
	if (!in)
		return Status::FromErrno(KLIB_ERR_OPEN);
	struct stat st{};
	if (::fstat(fileno(in.get()), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	AtomicFile out;
	if (Status s = out.open(SZF_HOSTS_DENY, FileAttributes::like(st)); !s.ok())
		return s;
	if (Status s = copy_kept(in.get(), out, addresses, daemon, dropped); !s.ok())
		return s;
	if (*dropped == 0) {
		out.abandon();  // nothing to take out: the file stays as it is
		return Status::Ok();
	}
	Status s = out.commit();
	if (s.code() == KLIB_ERR_RENAME)
		out.abandon();
	return s;
}

}  // namespace

Status delete_denied_addresses(const char *daemon, const KLIBSZLIST *addresses, int *dropped) {
	*dropped = 0;
	// Writers of the deny list take turns from the read until the new file is in
	// place: no other writer's change is lost to this one's rename.
	SettingsLock lock;
	if (Status st = lock.take(SZF_HOSTS_DENY); !st.ok())
		return st;
	return prune(addresses, daemon, dropped);
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int ConnSecurityDenyIPDelete(PKLIBSZLIST pList) {
	if (pList == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int dropped = 0;
	kora::Status st = kora::guarded(
	    [&] { return kora::autoblock::delete_denied_addresses(nullptr, pList, &dropped); });
	return st.ok() ? dropped : KORA_FAIL(st);
}
