// ftputil_conn_security_deny_ip_enum.cpp - ConnSecurityDenyIPEnum: the addresses
// the FTP service's deny list refuses, in file order.
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include <strings.h>

#include "autoblock/autoblock_internal.hpp"
#include "autoblock/deny_list.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "list/list_internal.hpp"
#include "net/ip_text.hpp"

namespace kora::autoblock {

char *deny_line_field(char *line, const char **daemons) noexcept {
	if (!file::trim_in_place(line) || line[0] == '#' || line[0] == '\0')
		return nullptr;
	char *field = std::strchr(line, ':');
	if (field == nullptr)
		return nullptr;
	*field++ = '\0';
	if (daemons != nullptr)
		*daemons = line;
	if (char *end = std::strchr(field, ':'); end != nullptr)
		*end = '\0';
	return file::trim_in_place(field) ? field : nullptr;
}

// Every word of the field must equal `daemon`, ignoring case. For `daemon` "ftpd", "FTPD" is true,
// while "ftpd, sshd" and "ALL" are false.
bool denies_only(const char *daemons, const char *daemon) noexcept {
	if (daemon == nullptr)
		return true;
	const size_t length = std::strlen(daemon);
	bool named = false;
	for (const char *p = daemons; *p != '\0';) {
		const size_t skip = std::strspn(p, " \t,");
		p += skip;
		const size_t word = std::strcspn(p, " \t,");
		// A zero-length word is reached only after trailing separators, at the end of the field.
		if (word == 0)
			break;
		if (word != length || strncasecmp(p, daemon, length) != 0)
			return false;
		named = true;
		p += word;
	}
	// Still false when the field held no word at all, so an empty daemon field never counts as
	// denying `daemon`.
	return named;
}

namespace {

constexpr const char *kFunction = "ConnSecurityDenyIPEnum";

// Pushes each address entry of the open deny list that denies `daemon` alone.
Status push_addresses(FILE *in, const char *daemon, PKLIBSZLIST *list) {
	file::LineReader line;
	while (line.next(in)) {
		const char *daemons = "";
		const char *address = deny_line_field(line.data(), &daemons);
		// Entries whose address is not a host IP, such as names or patterns, are skipped rather
		// than pushed.
		if (address == nullptr || !net::is_host_ip(address) || !denies_only(daemons, daemon))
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

Status list_denied_addresses(const char *daemon, PKLIBSZLIST *list) {
	UniqueFile in(robust_fopen(SZF_HOSTS_DENY, "r"));
	if (!in) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_TEXT(LOG_ERR, "%s: %s(%d) - fopen(%s) failed!! err=[%s]\n", KORA_SOURCE_FILE,
		              kFunction, __LINE__, SZF_HOSTS_DENY, st.error_text());
		return st;
	}
	return push_addresses(in.get(), daemon, list);
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int ConnSecurityDenyIPEnum(PKLIBSZLIST *ppList) {
	// The caller's list must already exist; entries are appended to it.
	if (ppList == nullptr || *ppList == nullptr)
		return -1;
	kora::Status st =
	    kora::guarded([&] { return kora::autoblock::list_denied_addresses(nullptr, ppList); });
	// An open failure was already logged and gives a bare -1 instead of a coded failure.
	if (st.code() == KLIB_ERR_OPEN)
		return -1;  // logged, no code: the list could not be opened
	// This is the list's whole item count, including any items it held before the call.
	return st.ok() ? (*ppList)->nItem : KORA_FAIL(st);
}
