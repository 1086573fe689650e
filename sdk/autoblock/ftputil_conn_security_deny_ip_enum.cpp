// ftputil_conn_security_deny_ip_enum.cpp - ConnSecurityDenyIPEnum: the addresses
// the FTP service's deny list refuses, in file order.
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "autoblock/autoblock_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "list/list_internal.hpp"
#include "net/ip_text.hpp"

namespace kora::autoblock {

char *deny_line_field(char *line) noexcept {
	if (!file::trim_in_place(line) || line[0] == '#' || line[0] == '\0')
		return nullptr;
	char *field = std::strchr(line, ':');
	if (field == nullptr)
		return nullptr;
	++field;
	if (char *end = std::strchr(field, ':'); end != nullptr)
		*end = '\0';
	return file::trim_in_place(field) ? field : nullptr;
}

namespace {

constexpr const char *kFunction = "ConnSecurityDenyIPEnum";

// Pushes each address entry of the open deny list.
Status push_addresses(FILE *in, PKLIBSZLIST *list) {
	file::LineReader line;
	while (line.next(in)) {
		const char *address = deny_line_field(line.data());
		if (address == nullptr || !net::is_host_ip(address))
			continue;
		if (Status st = list::push(list, address); !st.ok()) {
			KORA_LOG_TEXT(LOG_ERR, "%s: %s(%d) - KLIBSzListPush(%s) failed!! err=[%d]\n",
			              KORA_SOURCE_FILE, kFunction, __LINE__, SZF_HOSTS_DENY, st.code());
			return st;
		}
	}
	return line.status(in, KLIB_ERR_READ, SZF_HOSTS_DENY);
}

}  // namespace

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int ConnSecurityDenyIPEnum(PKLIBSZLIST *ppList) {
	if (ppList == nullptr || *ppList == nullptr)
		return -1;
	kora::UniqueFile in(kora::robust_fopen(SZF_HOSTS_DENY, "r"));
	if (!in) {
		KORA_LOG_TEXT(LOG_ERR, "%s: %s(%d) - fopen(%s) failed!! err=[%s]\n", KORA_SOURCE_FILE,
		              "ConnSecurityDenyIPEnum", __LINE__, SZF_HOSTS_DENY, std::strerror(errno));
		return -1;
	}
	kora::Status st =
	    kora::guarded([&] { return kora::autoblock::push_addresses(in.get(), ppList); });
	return st.ok() ? (*ppList)->nItem : KORA_FAIL(st);
}
