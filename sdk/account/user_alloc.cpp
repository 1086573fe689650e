// user_alloc.cpp - KORAUserAlloc: a user record built in one heap block, the header
// followed by its strings.
#include <cstddef>
#include <cstring>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/export.hpp"

// The record is a struct passwd for its first seven fields.
static_assert(offsetof(KORAUSER, szName) == offsetof(struct passwd, pw_name) &&
              offsetof(KORAUSER, szPasswd) == offsetof(struct passwd, pw_passwd) &&
              offsetof(KORAUSER, uid) == offsetof(struct passwd, pw_uid) &&
              offsetof(KORAUSER, gid) == offsetof(struct passwd, pw_gid) &&
              offsetof(KORAUSER, szGecos) == offsetof(struct passwd, pw_gecos) &&
              offsetof(KORAUSER, szDir) == offsetof(struct passwd, pw_dir) &&
              offsetof(KORAUSER, szShell) == offsetof(struct passwd, pw_shell));

namespace {

// The strings of a record in their order in the block.
enum { kName, kPasswd, kGecos, kDir, kShell, kMail, kStrings };

}  // namespace

namespace kora::account {

Status alloc_user(KORAUSER **ppUser, const char *name, const char *passwd, int uid, int gid, const char *gecos,
                  const char *dir, const char *shell, int expire, int no_change, const char *mail,
                  int privilege) noexcept {
	const char *given[kStrings] = {name, passwd, gecos, dir, shell, mail};
	if (name == nullptr || name[0] == '\0')
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	size_t need = sizeof(KORAUSER);
	for (const char *text : given) {
		if (*ppUser != nullptr && inside_block(*ppUser, (*ppUser)->cbAlloc, text))  // refilling would overwrite it while copying
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
		need += text != nullptr ? std::strlen(text) + 1 : 0;
	}
	int cb = *ppUser != nullptr ? (*ppUser)->cbAlloc : 0;
	void *block = *ppUser;
	Status grown = need > INT32_MAX ? Status::Fail(KLIB_ERR_BAD_PARAMETER)
	                                : bdb::grow_pair(&block, &cb, static_cast<int>(need));
	if (!grown.ok()) {
		*ppUser = static_cast<KORAUSER *>(block);
		KORA_LOG_ERR("KORACheckAndRealloc failed. koraerr=0x%04X", static_cast<unsigned>(grown.code()));
		return grown;
	}
	auto *user = static_cast<KORAUSER *>(block);
	char *next = reinterpret_cast<char *>(user + 1);
	char *placed[kStrings];
	for (int i = 0; i < kStrings; ++i) {
		if (given[i] == nullptr) {
			placed[i] = nullptr;
			continue;
		}
		size_t length = std::strlen(given[i]) + 1;
		placed[i] = static_cast<char *>(std::memcpy(next, given[i], length));
		next += length;
	}
	char *last = next - 1;  // a NUL: the name at least was copied
	user->szName = placed[kName];
	user->szPasswd = placed[kPasswd] != nullptr ? placed[kPasswd] : last;
	user->uid = uid;
	user->gid = gid;
	user->szGecos = placed[kGecos] != nullptr ? placed[kGecos] : last;
	// A home and shell not given stay NULL: the writer gives a new account its home
	// folder and the default shell only for NULL ("" would be stored as it is).
	user->szDir = placed[kDir];
	user->szShell = placed[kShell];
	user->iExpire = expire;
	user->fNoChgPasswd = no_change;
	user->szMail = placed[kMail] != nullptr ? placed[kMail] : last;
	user->iType = account_kind(name);
	user->iPrivilege = privilege;
	user->cbAlloc = cb;
	*ppUser = user;
	return Status::Ok();
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserAlloc(KORAUSER **ppUser, const char *szName, const char *szPasswd, int uid,
                                         int gid, const char *szGecos, const char *szDir, const char *szShell,
                                         int iExpire, int fNoChgPasswd, const char *szMail, int iPrivilege) {
	if (ppUser == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	kora::Status st = kora::account::alloc_user(ppUser, szName, szPasswd, uid, gid, szGecos, szDir, szShell, iExpire,
	                                            fNoChgPasswd, szMail, iPrivilege);
	return st.ok() ? 0 : KORA_FAIL(st);
}
