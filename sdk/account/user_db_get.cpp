// user_db_get.cpp - KORAUserDBGet: a user record assembled from the cache: the
// passwd line, and for a local user the shadow line and the settings line.
#include <strings.h>

#include <cstring>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "kora/str.h"

namespace kora::account {

namespace {

// What the shadow line gives the record.
struct ShadowPart {
	std::string hash;
	int expire = -1;
	int no_change = 0;
};

// A number of a shadow field: -1 when empty.
int shadow_number(std::string_view field) noexcept { return field.empty() ? -1 : field_int(field); }

Status read_shadow(const KORAUSERDB &db, std::string_view key, ShadowPart *part) {
	std::string_view line;
	if (Status st = dbcache::get_view(db.pPWDShadow, key, &line); !st.ok())
		return Status::Fail(KORA_USER_ERR_NOT_FOUND, st.sys_errno());
	line = line.substr(0, line.find('\0'));
	std::string_view fields[9];
	if (split_fields(line, ':', fields, 9) != 9)
		return Status::Fail(KLIB_ERR_MALFORMED);
	if (fields[0].empty())
		return Status::Fail(KORA_USER_ERR_BAD_NAME);
	part->hash.assign(fields[1]);
	part->expire = shadow_number(fields[7]);
	part->no_change = shadow_number(fields[3]) >= shadow_number(fields[4]) ? 1 : 0;
	return Status::Ok();
}

// The privilege and the mail address of the settings line; "admin" is always 31.
Status read_settings(const KORAUSERDB &db, std::string_view key, const std::string &name, int *privilege,
                     std::string *mail, bool *has_mail) {
	*privilege = 0;
	*has_mail = false;
	if (strcasecmp(name.c_str(), "admin") == 0) {
		*privilege = 31;
		return Status::Ok();
	}
	std::string_view line;
	Status st = dbcache::get_view(db.pPWDKoraser, key, &line);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Ok();
	if (!st.ok())
		return st;
	line = line.substr(0, line.find('\0'));
	size_t first = line.find(':');
	if (first == std::string_view::npos)
		return Status::Fail(KLIB_ERR_MALFORMED);
	*privilege = field_int(line.substr(first + 1));
	size_t second = line.find(':', first + 1);
	if (second != std::string_view::npos) {
		mail->assign(line.substr(second + 1));
		*has_mail = true;
	}
	return Status::Ok();
}

Status build_local(const KORAUSERDB &db, std::string_view key, std::string_view (&f)[7], KORAUSER **ppUser) {
	std::string name(f[0]), dir(f[5]), shell(f[6]), mail;
	ShadowPart shadow;
	if (Status st = read_shadow(db, key, &shadow); !st.ok())
		return st;
	int privilege = 0;
	bool has_mail = false;
	if (Status st = read_settings(db, key, name, &privilege, &mail, &has_mail); !st.ok())
		return st;
	const std::string gecos = decode_gecos(f[4]);
	return alloc_user(ppUser, name.c_str(), shadow.hash.c_str(), field_int(f[2]), field_int(f[3]), gecos.c_str(),
	                  dir.c_str(), shell.c_str(), shadow.expire, shadow.no_change, has_mail ? mail.c_str() : nullptr,
	                  privilege);
}

Status build_domain(std::string_view (&f)[7], KORAUSER **ppUser) {
	std::string name(f[0]), gecos(f[4]), dir(f[5]), shell(f[6]);
	return alloc_user(ppUser, name.c_str(), "", field_int(f[2]), field_int(f[3]), gecos.c_str(), dir.c_str(),
	                  shell.c_str(), -1, 0, nullptr, 3);
}

}  // namespace

Status passwd_fields(const KORAUSERDB &db, std::string_view key, std::string *line,
                     std::string_view (&fields)[7]) {
	Status st = dbcache::get_value(db.pPWDName, key, line);
	if (!st.ok())
		return Status::Fail(st.code() == KLIB_ERR_OUT_OF_MEMORY ? st.code() : KORA_USER_ERR_NOT_FOUND, st.sys_errno());
	line->resize(std::strlen(line->c_str()));
	if (split_fields(*line, ':', fields, 7) != 7)
		return Status::Fail(KLIB_ERR_MALFORMED);
	return fields[0].empty() ? Status::Fail(KORA_USER_ERR_BAD_NAME) : Status::Ok();
}

Status read_user(const KORAUSERDB &db, std::string_view key, KORAUSER **ppUser) {
	std::string line;
	std::string_view fields[7];
	if (Status st = passwd_fields(db, key, &line, fields); !st.ok())
		return st;
	if (fields[0].find('\\') != std::string_view::npos)
		return build_domain(fields, ppUser);
	return build_local(db, key, fields, ppUser);
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserDBGet(KORAUSERDB *pUserDb, const char *szUpperName, KORAUSER **ppUser) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pUserDb == nullptr || pUserDb->pPWDName == nullptr || pUserDb->pPWDShadow == nullptr ||
		    pUserDb->pPWDKoraser == nullptr || szUpperName == nullptr || ppUser == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::account::read_user(*pUserDb, kora::dbcache::with_nul(szUpperName), ppUser);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
