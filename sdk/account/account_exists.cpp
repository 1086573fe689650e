// account_exists.cpp - the name as a name file of either cache stores it (its first
// field): what the existence test copies out and the valid-user filter reads.
#include <cerrno>
#include <new>

#include "account/account_internal.hpp"

namespace kora::account {

int copy_account_name(std::string_view value, char *szOut, int cbOut, Status *status) noexcept {
	for (int i = 0; i < cbOut; ++i) {
		if (static_cast<size_t>(i) >= value.size() || value[static_cast<size_t>(i)] == '\0') {
			szOut[0] = '\0';
			*status = Status::Fail(KLIB_ERR_MALFORMED);
			return 0;
		}
		if (value[static_cast<size_t>(i)] == ':') {
			szOut[i] = '\0';
			return 1;
		}
		szOut[i] = value[static_cast<size_t>(i)];
	}
	return 0;  // the name and its NUL do not fit: no code of its own
}

Status stored_name(KORABDB *names, std::string_view key, std::string *name) {
	std::string_view value;
	if (Status st = dbcache::get_view(names, key, &value); !st.ok())
		return st;
	size_t colon = value.find(':');
	if (colon == std::string_view::npos || value.find('\0') < colon)
		return Status::Fail(KLIB_ERR_MALFORMED);
	try {
		name->assign(value.substr(0, colon));
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

}  // namespace kora::account
