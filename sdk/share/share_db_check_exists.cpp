// share_db_check_exists.cpp - KORAShareDBCheckExists: whether the cache holds a
// share, and its name as written.
#include <cstring>

#include "core/export.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

int copy_share_name(std::string_view value, char *szOut, int cbOut, Status *status) noexcept {
	if (Status st = check_packed(value); !st.ok()) {
		*status = st;
		return 0;
	}
	std::string_view name = packed_name(value);
	if (name.size() + 1 > static_cast<size_t>(cbOut))
		return 0;  // the name and its NUL do not fit: no code of its own
	std::memcpy(szOut, name.data(), name.size());
	szOut[name.size()] = '\0';
	return 1;
}

}  // namespace kora::share

extern "C" KORA_EXPORT int KORAShareDBCheckExists(KORASHAREDB *pShareDb, const char *szUpperName, int cbName,
                                                  char *szOut, int cbOut) {
	return kora::dbcache::export_exists(kora::share::kShares, pShareDb, szUpperName, cbName, szOut, cbOut);
}
