// netbkp_get_server_passwd.cpp - KORANetBackupGetServerPasswd: a user's stored
// network-backup secret from /etc/rsyncd.secrets.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "netbkp/netbkp_internal.hpp"

namespace {

using kora::Status;

constexpr char kFunction[] = "KORANetBackupGetServerPasswd";

}  // namespace

namespace kora::netbkp {

// The user's line starts with the key: a key found inside another user's line
// ("jimbob:" for bob) would hand out that user's secret.
Status read_secret(const Paths &paths, const char *user, char *buf, int size) {
	char line[NETBKP_SECRET_LINE_MAX + 1] = {};
	int found = 0;
	const std::string key = kora::netbkp::secret_key(kora::netbkp::name_in_files(user));
	Status st = kora::file::get_line(paths.secrets, key.c_str(), line, sizeof line,
	                                 OP_MATCH_HEAD, &found);
	if (st.ok() && found == 0)
		st = Status::Fail(KLIB_ERR_NOT_FOUND);
	if (!st.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "%s(%d):can not get rsync server password! ", kFunction, __LINE__);
		return st;
	}
	const char *colon = std::strchr(line, ':');
	if (colon == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kFunction), "%s format error! ",
		              SZF_RSYNCD_SECRETS);
		return Status::Fail(KLIB_ERR_MALFORMED);
	}
	std::snprintf(buf, static_cast<size_t>(size), "%s", colon + 1);
	return Status::Ok();
}

}  // namespace kora::netbkp

extern "C" KORA_EXPORT int KORANetBackupGetServerPasswd(const char *szUser, char *szBuf,
                                                        int cbBuf) {
	if (szUser == nullptr || szBuf == nullptr || cbBuf < 0)
		return -1;
	Status st = kora::guarded([&] { return kora::netbkp::read_secret(kora::netbkp::kLivePaths, szUser, szBuf, cbBuf); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
