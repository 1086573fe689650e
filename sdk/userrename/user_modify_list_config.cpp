// user_modify_list_config.cpp - KORAUserModifyListConfig: the entries of one comma
// list renamed through the rename map, and the map lookup the other walks share.
#include <climits>
#include <cstring>
#include <new>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "hash/hash_internal.hpp"
#include "userrename/userrename_internal.hpp"

namespace kora::userrename {

Status mapped_name(std::string_view entry, const KLIBSZHASH &map, const char **mapped) {
	*mapped = nullptr;
	if (entry.empty())
		return Status::Ok();
	std::string key;
	if (Status st = account::upper_key(entry, &key); !st.ok())
		return st;
	int slot = hash::find_key(&map, key.c_str());
	if (slot >= 0)
		*mapped = map.rgSlot[slot].szValue;
	return Status::Ok();
}

Status rename_in_list(std::string_view list, const KLIBSZHASH &map, std::string *out, bool *changed) {
	*changed = false;
	try {
		// Every entry between commas, empty ones too, in one pass: the list as it
		// would be joined is made as the entries go, and kept only when one changed.
		std::string joined;
		for (size_t start = 0;;) {
			size_t comma = list.find(',', start);
			std::string_view entry = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
			const char *mapped = nullptr;
			if (Status st = mapped_name(entry, map, &mapped); !st.ok()) {
				KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed [%.*s]", static_cast<int>(entry.size()), entry.data());
				return st;
			}
			if (mapped != nullptr) {
				entry = mapped;
				*changed = true;
			}
			if (!entry.empty())
				joined.append(joined.empty() ? "" : ",").append(entry);
			if (comma == std::string_view::npos)
				break;
			start = comma + 1;
		}
		if (*changed)
			*out = std::move(joined);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

}  // namespace kora::userrename

namespace {

using kora::Status;

// The changed list into the caller's growing pair.
Status copy_out(const std::string &list, char **ppOut, int *pcbOut) {
	if (list.size() >= static_cast<size_t>(INT_MAX))
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	void *data = *ppOut;
	Status st = kora::bdb::grow_pair(&data, pcbOut, static_cast<int>(list.size()) + 1);
	*ppOut = static_cast<char *>(data);
	if (!st.ok()) {
		KORA_LOG_ERR("KORACheckAndRealloc() failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	std::memcpy(*ppOut, list.c_str(), list.size() + 1);
	return Status::Ok();
}

}  // namespace

extern "C" KORA_EXPORT int KORAUserModifyListConfig(const char *szList, char **ppOut, int *pcbOut, PKLIBSZHASH pMap) {
	return kora::c_boundary(-1, [&]() -> int {
		if (szList == nullptr || ppOut == nullptr || pcbOut == nullptr || pMap == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		const size_t length = std::strlen(szList);
		if (length >= static_cast<size_t>(INT_MAX)) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);  // its size would not fit *pcbOut
			return -1;
		}
		std::string list;
		bool changed = false;
		Status st = kora::userrename::rename_in_list(std::string_view(szList, length), *pMap, &list, &changed);
		if (st.ok() && !changed) {
			*ppOut = const_cast<char *>(szList);  // the caller frees the output only when it differs
			*pcbOut = static_cast<int>(length) + 1;
			return 0;
		}
		if (st.ok())
			st = copy_out(list, ppOut, pcbOut);
		return st.ok() ? 1 : KORA_FAIL(st);
	});
}
