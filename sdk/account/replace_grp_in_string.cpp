// replace_grp_in_string.cpp - ReplaceGrpInString: a group's entry of a share's user
// list ("@" and the group name, entries separated by ",") given the group's new name.
//
// The search is exact and case-sensitive, on the list with a "," appended and the
// entry followed by ",", so that only a whole entry matches ("@staff" never matches
// "@staffs"), and only the first is replaced.
#include <cstdlib>
#include <cstring>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

Status replace_group_entry(std::string_view list, std::string_view old_name, std::string_view new_name,
                           std::string *out, bool *replaced) {
	*replaced = false;
	try {
		std::string text;
		text.reserve(list.size() + 1 + (new_name.size() > old_name.size() ? new_name.size() - old_name.size() : 0));
		text.append(list).push_back(',');
		const std::string token = "@" + std::string(old_name) + ",";
		const size_t at = text.find(token);
		if (at == std::string::npos)
			return Status::Ok();
		text.replace(at, token.size(), "@" + std::string(new_name) + ",");
		text.pop_back();  // the comma appended above
		*out = std::move(text);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	*replaced = true;
	return Status::Ok();
}

}  // namespace kora::account

extern "C" KORA_EXPORT int ReplaceGrpInString(const char *szList, char **ppszResult, const char *szOldGrp,
                                              const char *szNewGrp) {
	if (szList == nullptr || ppszResult == nullptr || *ppszResult != nullptr || szOldGrp == nullptr ||
	    szNewGrp == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	if (*szList == '\0') {
		*ppszResult = const_cast<char *>(szList);
		return 0;
	}
	std::string replaced_list;
	bool replaced = false;
	const kora::Status st = kora::guarded([&] {
		return kora::account::replace_group_entry(szList, szOldGrp, szNewGrp, &replaced_list, &replaced);
	});
	if (!st.ok())
		return KORA_FAIL(st);
	if (!replaced) {
		*ppszResult = const_cast<char *>(szList);
		return 0;
	}
	char *copy = strdup(replaced_list.c_str());
	if (copy == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	*ppszResult = copy;
	return 1;
}
