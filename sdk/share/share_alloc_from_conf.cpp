// share_alloc_from_conf.cpp - ShareAllocFromConf and the record maker of the build: a
// share record made from the keys of an smb.conf section, its three lists cleaned
// against the user and group caches, its type from the lists or the guest pair.
//
// The caches and the domain state are opened once per build (AccountCaches) and
// handed to every section, so a build costs one open of each, not one per share.
#include <cstring>
#include <syslog.h>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

const char *const kShareKeyNames[kShareKeyCount] = {
    "comment",    "path",       "invalid users",    "write list",         "read list",           "guest ok",
    "writeable", "browseable", "ftp disable list", "ftp disable modify", "ftp disable download",
};

AccountCaches::~AccountCaches() {
	dbcache::close_handle(account::kUsers, users_);
	dbcache::close_handle(account::kGroups, groups_);
}

Status AccountCaches::open() {
	if (Status st = dbcache::open_default(account::kGroups, &groups_); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	if (Status st = dbcache::open_default(account::kUsers, &users_); !st.ok())
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	domain_ = account::query_domain();
	return Status::Ok();
}

namespace {

// The list positions of the messages, in the order the lists are cleaned.
enum ListSlot { kInvalidSlot, kWriteSlot, kReadSlot };

// The entries of a list as smb.conf reads it, joined with commas, without the
// "nobody" entries the dump puts around every list: the form a cleaned list has, so
// that what the dump writes of it reads back to the same list.
std::string list_form(const char *list) {
	std::string out;
	for (const std::string &entry : account::list_entries(list)) {
		if (entry == "nobody")
			continue;
		out.append(out.empty() ? "" : ",").append(entry);
	}
	return out;
}

// Cleans one list. A clean-up that fails (not for lack of memory) is logged and
// leaves the list empty, but keeps every entry of an "invalid users" list: emptying
// it would let the users it denies in.
Status clean_list(ListSlot slot, const char *list, const AccountCaches &caches, std::string *out) {
	out->clear();
	if (list == nullptr)
		return Status::Ok();
	Status st = account::filter_valid_list(list, caches.domain(), caches.groups(), caches.users(), out,
	                                      account::ListSyntax::kSmbConf);
	if (st.ok() || st.code() == KLIB_ERR_OUT_OF_MEMORY)
		return st;
	KORA_LOG(LOG_NOTICE, "KORAUserGetValidUserList2 error. sz[%d]=[%s]",
	       static_cast<int>(slot), list);
	if (slot == kInvalidSlot)
		*out = list_form(list);
	else
		out->clear();
	return Status::Ok();
}

// Whether `entry` is one whole entry of the comma list.
bool has_entry(std::string_view list, std::string_view entry) noexcept {
	for (size_t start = 0; start <= list.size();) {
		size_t comma = list.find(',', start);
		if (comma == std::string_view::npos)
			comma = list.size();
		if (list.substr(start, comma - start) == entry)
			return true;
		start = comma + 1;
	}
	return false;
}

// "@users" (every user) in a list decides the type; else the guest pair does, and a
// pair that is no known type gives the type without guest access.
int share_type(const std::string (&lists)[3], const SectionValues &values) {
	static constexpr int kListTypes[] = {SHARE_FTYPE_NO_GUEST, SHARE_FTYPE_GUEST_WRITE, SHARE_FTYPE_GUEST_READ};
	for (size_t i = 0; i < 3; ++i)
		if (has_entry(lists[i], "@users"))
			return kListTypes[i];
	int code = 0;
	int type = type_of_guest_pair(values[kGuestOk], values[kWriteable], &code);
	if (type > 0)
		return type;
	KORA_LOG_ERR("errno=%d unknown error!! guest ok = %s, writeable = %s", code,
	             values[kGuestOk] != nullptr ? values[kGuestOk] : "NULL",
	             values[kWriteable] != nullptr ? values[kWriteable] : "NULL");
	return SHARE_FTYPE_NO_GUEST;
}

bool is_exactly(const char *value, const char *expected) noexcept {
	return value != nullptr && std::strcmp(value, expected) == 0;
}

int ftp_disable_bits(const SectionValues &values) noexcept {
	return (is_exactly(values[kFtpDisableList], "yes") ? SHARE_FTP_DISABLE_LIST : 0) |
	       (is_exactly(values[kFtpDisableModify], "yes") ? SHARE_FTP_DISABLE_MODIFY : 0) |
	       (is_exactly(values[kFtpDisableDownload], "yes") ? SHARE_FTP_DISABLE_DOWNLOAD : 0);
}

}  // namespace

Status share_from_section(const char *name, const SectionValues &values, const AccountCaches &caches,
                          KORASHARE **out) {
	std::string lists[3];
	const ShareKey keys[] = {kInvalidUsers, kWriteList, kReadList};
	for (size_t i = 0; i < 3; ++i)
		if (Status st = clean_list(static_cast<ListSlot>(i), values[keys[i]], caches, &lists[i]); !st.ok())
			return st;
	ShareFields fields;
	fields.name = name;
	fields.comment = values[kComment];
	fields.path = values[kPath];
	fields.invalid_users = lists[kInvalidSlot].c_str();
	fields.write_list = lists[kWriteSlot].c_str();
	fields.read_list = lists[kReadSlot].c_str();
	fields.type = share_type(lists, values);
	fields.browseable = is_exactly(values[kBrowseable], "no") ? 0 : 1;
	fields.ftp_disable = ftp_disable_bits(values);
	if (Status st = check_fields(fields); !st.ok())
		return st;
	return layout_share(fields, out);
}

}  // namespace kora::share

extern "C" KORA_EXPORT KORASHARE *ShareAllocFromConf(const char *szName, const KLIBSZHASH *pHash) {
	return kora::c_boundary<KORASHARE *>(nullptr, [&]() -> KORASHARE * {
		using namespace kora::share;
		if (szName == nullptr || pHash == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return nullptr;
		}
		AccountCaches caches;
		kora::Status st = caches.open();
		SectionValues values;
		for (size_t i = 0; i < kShareKeyCount; ++i)
			values[i] = SzKLIBSzHashGetValue(pHash, kShareKeyNames[i]);
		KORASHARE *share = nullptr;
		if (st.ok())
			st = share_from_section(szName, values, caches, &share);
		if (!st.ok()) {
			KORA_FAIL(st);
			return nullptr;
		}
		return share;
	});
}
