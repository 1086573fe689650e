// list_db_set.cpp - KORAListDBSet: stores the database image of a string list (the
// lines of a settings section) under the section's control key.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bdb/bdb_handle.hpp"
#include "core/export.hpp"
#include "list/list_internal.hpp"

namespace {

using kora::Status;
using HeapBytes = std::unique_ptr<char, decltype(&std::free)>;

// "#" and the section name with ASCII letters upper-cased, with its NUL: the key
// length counts the NUL ("global" -> "#GLOBAL", 8 bytes).
HeapBytes section_key(const char *section, size_t length) {
	HeapBytes key(static_cast<char *>(std::malloc(length + 2)), &std::free);
	if (key) {
		key.get()[0] = '#';
		for (size_t i = 0; i < length; ++i)
			key.get()[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(section[i])));
		key.get()[length + 1] = '\0';
	}
	return key;
}

}  // namespace

extern "C" KORA_EXPORT int KORAListDBSet(KORABDB *pDb, const char *szSection, const KLIBSZLIST *pList) {
	const size_t length = szSection != nullptr ? std::strlen(szSection) : 0;
	if (pDb == nullptr || szSection == nullptr || pList == nullptr || length > INT_MAX - 2) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	HeapBytes key = section_key(szSection, length);
	if (!key)
		return KORA_FAIL(Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM));
	void *packed_image = nullptr;
	Status packed = kora::list::pack_image(pList, pList->cbAlloc, &packed_image);
	HeapBytes image(static_cast<char *>(packed_image), &std::free);
	if (!packed.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "%s (%d): errno=%d, KORAListDBPack() failed, section[%s]\n",
		       KORA_SOURCE_FILE, __LINE__, packed.code(), szSection);
		return KORA_FAIL(packed);
	}
	Status stored = kora::bdb::put_record(*pDb, kora::bdb::item_of(key.get(), static_cast<int>(length + 2)),
	                                      kora::bdb::item_of(image.get(), pList->cbAlloc));
	if (!stored.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "%s (%d): errno=%d, KORABDbSet() failed, section[%s]\n", KORA_SOURCE_FILE,
		       __LINE__, stored.code(), szSection);
		return KORA_FAIL(stored);
	}
	return 0;
}
