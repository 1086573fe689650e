// group_db_get_by_cursor.cpp - KORAGroupDBGetByCursor: the next group of the name
// file, of the kinds asked for, system groups left out unless asked for.
#include <cstring>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

bool is_passed_over_system_group(const KORAGROUP &group) noexcept {
	return group.iType == ACCOUNT_TYPE_LOCAL && group.gid != -1 && is_system_group(group.gid) &&
	       std::strcmp(group.szName, "users") != 0;
}

}  // namespace kora::account

namespace {

using kora::Status;

// Reads on from wherever the name file's cursor stands.
Status next_group(KORAGROUPDB &db, KORAGROUP **ppGroup, int kinds, bool include_system) {
	void *key = nullptr, *value = nullptr;
	int cb_key = 0, cb_value = 0;
	Status st;
	for (;;) {
		if (Status read = kora::bdb::read_at_cursor(*db.pGRPName, true, &key, &cb_key, &value, &cb_value);
		    !read.ok()) {
			st = Status::Fail(read.code() == KLIB_ERR_END_OF_ENUM ? read.code() : KORA_GROUP_ERR_NOT_FOUND);
			break;
		}
		std::string_view line(static_cast<const char *>(value), static_cast<size_t>(cb_value));
		if (st = kora::account::unpack_group(line.substr(0, line.find('\0')), ppGroup); !st.ok()) {
			KORA_LOG_ERR("KORAGroupDBUnpack failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
			break;
		}
		std::string key_text(static_cast<const char *>(key), static_cast<size_t>(cb_key));
		if ((kora::account::account_kind(key_text.c_str()) & kinds) == 0)
			continue;
		bool system = (kinds & KORA_GROUP_KIND_LOCAL) != 0 && kora::account::is_passed_over_system_group(**ppGroup);
		if (!include_system && system)
			continue;
		break;
	}
	kora::bdb::free_buffer(key);
	kora::bdb::free_buffer(value);
	return st;
}

}  // namespace

extern "C" KORA_EXPORT int KORAGroupDBGetByCursor(KORAGROUPDB *pGroupDb, KORAGROUP **ppGroup, int iKinds,
                                                  int fIncludeSystem) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pGroupDb == nullptr || pGroupDb->pGRPName == nullptr || ppGroup == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		Status st = next_group(*pGroupDb, ppGroup, iKinds, fIncludeSystem != 0);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
