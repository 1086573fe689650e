// user_get.cpp - KORAUserGet (a user record by name, in any case) and
// KORAUserGetSmbPasswd (the LM and NT texts of a user's file-sharing entry).
#include <cstdio>

#include "account/user_lookup.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

// The LM and NT text buffers must be exactly this size.
constexpr int kSmbTextBuffer = 33;
constexpr size_t kSmbFields = 7;

Status get_user(const char *name, KORAUSER **ppUser) {
	std::string key;
	if (Status st = user_key(name, &key); !st.ok())
		return st;
	return read_users(kReadsRecord, [&](const KORAUSERDB &db) { return read_user(db, dbcache::with_nul(key), ppUser); });
}

Status read_smb_texts(const KORAUSERDB &db, const std::string &key, std::string *lm, std::string *nt) {
	std::string line;
	Status st = dbcache::get_value(db.pPWDSMB, dbcache::with_nul(key), &line);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Fail(KORA_USER_ERR_NOT_FOUND);
	if (!st.ok())
		return st;
	return smb_texts_of(std::string_view(line.c_str()), lm, nt);
}

}  // namespace

Status smb_texts_of(std::string_view line, std::string *lm, std::string *nt) {
	std::string_view fields[kSmbFields];
	if (split_fields(line, ':', fields, kSmbFields) != kSmbFields)
		return Status::Fail(KLIB_ERR_MALFORMED);
	lm->assign(fields[2]);
	nt->assign(fields[3]);
	return Status::Ok();
}

namespace {

Status get_smb_texts(const char *name, std::string *lm, std::string *nt) {
	std::string key;
	if (Status st = user_key(name, &key); !st.ok())
		return st;
	return read_users(kReadsSmb, [&](const KORAUSERDB &db) { return read_smb_texts(db, key, lm, nt); });
}

}  // namespace

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserGet(const char *szName, KORAUSER **ppUser) {
	if (szName == nullptr || ppUser == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	const kora::Status st = kora::guarded([&] { return kora::account::get_user(szName, ppUser); });
	return st.ok() ? 0 : KORA_FAIL(st);
}

extern "C" KORA_EXPORT int KORAUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT,
                                                int cbNT) {
	if (szName == nullptr || szLM == nullptr || szNT == nullptr || cbLM != kora::account::kSmbTextBuffer ||
	    cbNT != kora::account::kSmbTextBuffer) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	std::string lm, nt;
	const kora::Status st = kora::guarded([&] { return kora::account::get_smb_texts(szName, &lm, &nt); });
	if (!st.ok())
		return KORA_FAIL(st);
	std::snprintf(szLM, static_cast<size_t>(cbLM), "%s", lm.c_str());
	std::snprintf(szNT, static_cast<size_t>(cbNT), "%s", nt.c_str());
	return 0;
}
