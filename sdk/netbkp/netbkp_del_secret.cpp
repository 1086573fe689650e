// netbkp_del_secret.cpp - NetBackupDelSecret: deletes a user's lines from
// /etc/rsyncd.secrets, under the lock of the rsync daemon's files as their other
// writers take it.
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "lock/lock_table.hpp"
#include "netbkp/netbkp_internal.hpp"

namespace kora::netbkp {

namespace {

constexpr char kFunction[] = "NetBackupDelSecret";

}  // namespace

// Every line of the user goes (an add of a listed user appends a second one), so
// that no secret of a removed user stays behind; each is one rewrite.
Status delete_secret(const Paths &paths, const char *name) {
	struct stat st_buf;
	if (stat(paths.secrets, &st_buf) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_STAT);
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              ": stat(%s) failed! error_code[%d]=[%m]\n", paths.secrets, st.sys_errno());
		return st;
	}
	const std::string key = secret_key(name);
	for (bool deleted = true; deleted;) {
		deleted = false;
		Status st = file::set_line(paths.secrets, key.c_str(), nullptr, OP_MATCH_HEAD,
		                           &deleted);
		if (!st.ok()) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
			              ": KLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete Failed)",
			              paths.secrets, key.c_str());
			return st;
		}
	}
	return Status::Ok();
}

namespace {

// The removal as the exported call makes it: under the lock of /etc/rsyncd.conf,
// which guards the secrets file too, held from the first read to the last rewrite,
// so that no other writer's file, read while the user's lines were still in it, is
// renamed over the removal, and a user change a killed process left half made is
// settled first (its move of the secrets file would otherwise be passed over as
// changed since).
Status delete_locked(const char *name) {
	SettingsLock lock;
	if (Status st = take_change_file_lock(&lock, SZF_RSYNCD_CONF); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              ": failed to lock %s (0x%04X)", SZF_RSYNCD_CONF, static_cast<unsigned>(st.code()));
		return st;
	}
	return delete_secret(kLivePaths, name);
}

}  // namespace

}  // namespace kora::netbkp

extern "C" KORA_EXPORT int NetBackupDelSecret(const char *szUser) {
	if (szUser == nullptr)
		return -1;
	kora::Status st = kora::guarded([&] { return kora::netbkp::delete_locked(szUser); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
