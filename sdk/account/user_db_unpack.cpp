// user_db_unpack.cpp - UserDBPasswdUnpack and UserDBShadowUnpack: a passwd line into
// a struct passwd and a shadow line into a struct spwd, each in a growing pair with
// its strings behind it.
#include <shadow.h>

#include <cstring>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

namespace {

using kora::Status;
using kora::account::field_int;
using kora::account::split_fields;

// Lays out a record of type T followed by the given fields as strings into the
// pair, zero-filled first; `strings[i]` receives the copy of fields[i].
template <typename T, size_t N>
Status lay_out(const std::string_view (&fields)[N], void **ppData, int *pcbAlloc, T **record,
               char *(&strings)[N]) {
	size_t need = sizeof(T);
	for (std::string_view field : fields)
		need += field.size() + 1;
	if (Status st = kora::bdb::grow_pair(ppData, pcbAlloc, static_cast<int>(need)); !st.ok()) {
		KORA_LOG_ERR("KORACheckAndRealloc() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	std::memset(*ppData, 0, static_cast<size_t>(*pcbAlloc));
	*record = static_cast<T *>(*ppData);
	char *next = static_cast<char *>(*ppData) + sizeof(T);
	for (size_t i = 0; i < N; ++i) {
		strings[i] = static_cast<char *>(std::memcpy(next, fields[i].data(), fields[i].size()));
		next += fields[i].size() + 1;
	}
	return Status::Ok();
}

template <size_t N>
Status split_line(const char *line, std::string_view (&fields)[N]) {
	if (split_fields(line, ':', fields, N) != N)
		return Status::Fail(KLIB_ERR_MALFORMED);
	return fields[0].empty() ? Status::Fail(KORA_USER_ERR_BAD_NAME) : Status::Ok();
}

long shadow_number(std::string_view field) noexcept { return field.empty() ? -1 : field_int(field); }

Status unpack_passwd(const char *line, void **ppData, int *pcbAlloc) {
	std::string_view fields[7];
	if (Status st = split_line(line, fields); !st.ok())
		return st;
	struct passwd *pw = nullptr;
	char *s[7] = {};
	if (Status st = lay_out(fields, ppData, pcbAlloc, &pw, s); !st.ok())
		return st;
	*pw = {s[0], s[1], static_cast<uid_t>(field_int(fields[2])), static_cast<gid_t>(field_int(fields[3])),
	       s[4], s[5], s[6]};
	return Status::Ok();
}

Status unpack_shadow(const char *line, void **ppData, int *pcbAlloc) {
	std::string_view fields[9];
	if (Status st = split_line(line, fields); !st.ok())
		return st;
	struct spwd *sp = nullptr;
	char *s[9] = {};
	if (Status st = lay_out(fields, ppData, pcbAlloc, &sp, s); !st.ok())
		return st;
	sp->sp_namp = s[0];
	sp->sp_pwdp = s[1];
	sp->sp_lstchg = shadow_number(fields[2]);
	sp->sp_min = shadow_number(fields[3]);
	sp->sp_max = shadow_number(fields[4]);
	sp->sp_warn = shadow_number(fields[5]);
	sp->sp_inact = shadow_number(fields[6]);
	sp->sp_expire = shadow_number(fields[7]);
	sp->sp_flag = static_cast<unsigned long>(field_int(fields[8]));
	return Status::Ok();
}

bool bad_arguments(const char *line, void **ppData, const int *pcbAlloc) noexcept {
	return line == nullptr || ppData == nullptr || pcbAlloc == nullptr || (*ppData != nullptr && *pcbAlloc == 0);
}

}  // namespace

extern "C" KORA_EXPORT int UserDBPasswdUnpack(const char *szLine, void **ppData, int *pcbAlloc) {
	if (bad_arguments(szLine, ppData, pcbAlloc)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	Status st = unpack_passwd(szLine, ppData, pcbAlloc);
	return st.ok() ? 0 : KORA_FAIL(st);
}

extern "C" KORA_EXPORT int UserDBShadowUnpack(const char *szLine, void **ppData, int *pcbAlloc) {
	if (bad_arguments(szLine, ppData, pcbAlloc)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	Status st = unpack_shadow(szLine, ppData, pcbAlloc);
	return st.ok() ? 0 : KORA_FAIL(st);
}
