// share_db_cursor_get.cpp - KORAShareDBCursorGet: the next share of the cache in key
// order, unpacked into the caller's growing record. A read error or a corrupt entry
// is reported as such, never as the end of the cache.
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"
#include "share/share_internal.hpp"

namespace {

struct Pairs {
	void *key = nullptr, *value = nullptr;
	int key_size = 0, value_size = 0;
	~Pairs() {
		kora::bdb::free_buffer(key);
		kora::bdb::free_buffer(value);
	}
};

}  // namespace

kora::Status kora::share::cursor_next(KORASHAREDB &db, KORASHARE **share) noexcept {
	Pairs pairs;
	if (Status st = bdb::read_at_cursor(*db.pShareDB, true, &pairs.key, &pairs.key_size, &pairs.value,
	                                    &pairs.value_size);
	    !st.ok())
		return st;  // KLIB_ERR_END_OF_ENUM at the end
	static_cast<void>(bdb::set_cursor_type(*db.pShareDB, KORA_BDB_CURSOR_NEXT));  // a valid type
	return unpack_share(
	    std::string_view(static_cast<const char *>(pairs.value), static_cast<size_t>(pairs.value_size)), share);
}

extern "C" KORA_EXPORT int KORAShareDBCursorGet(KORASHAREDB *pShareDb, KORASHARE **ppShare) {
	if (pShareDb == nullptr || pShareDb->pShareDB == nullptr || ppShare == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status st = kora::share::cursor_next(*pShareDb, ppShare);
	return st.ok() ? 0 : KORA_FAIL(st);
}
