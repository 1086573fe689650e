// user_db_build.cpp - KORAUserDBBuild and UserDBGetLineBuild: the user cache loaded
// from the account files. The identity of every text file is taken from the very
// stream the build reads, before it reads, and stamped into the files at the end.
#include <cerrno>
#include <cstring>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

using dbcache::with_nul;

// One passwd line: its name file entry and its uid index entry. A line the cache
// cannot hold as an account (no three ':', no number, a name that is no text, a
// name another line holds in another case, a domain name holding '\', which the
// dump writes only from the domain list) is kept as written. *anchor is the uid
// of the last account held, which a kept line follows in the file and the dump.
Status add_passwd_line(dbcache::SortedBatch &names, dbcache::SortedBatch &uids, KeptLines &kept,
                       std::string_view line, long *anchor) {
	std::string_view fields[4];
	std::string key;
	int uid = 0;
	bool usable = false;
	Status st = line.starts_with("#") ? Status::Ok() : account_line(line, fields, &key, &uid, &usable);
	if (st.code() == KLIB_ERR_OUT_OF_MEMORY)
		return st;
	if (!st.ok() || !usable)
		return kept.keep(names, line, usable ? fields[0] : std::string_view(), *anchor, SZF_USER_PASSWD,
		                 line.starts_with("#") ? "a comment" : "no account line");
	if (kept.is_held(key))
		return kept.keep(names, line, fields[0], *anchor, SZF_USER_PASSWD, "a name held in another case");
	if (fields[0].find('\\') != std::string_view::npos)
		return kept.keep(names, line, fields[0], *anchor, SZF_USER_PASSWD, "a domain name in the local file");
	kept.hold(key, fields[0]);
	*anchor = uid;
	st = names.add(with_nul(key), with_nul(std::string(line)));
	if (st.ok())
		st = uids.add(with_nul(id_key(uid)), with_nul(key));
	return st;
}

// Logs a failed store with the builders' message.
Status stored(Status st) {
	if (!st.ok())
		KORA_LOG_ERR("KORABDbSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status build_passwd(const dbcache::Files &files, dbcache::TextReads &reads, KeptLines &kept) {
	LineFile file;
	if (Status st = file.open(reads, SZF_USER_PASSWD); !st.ok())
		return st;
	dbcache::SortedBatch names(files[kUserName]), uids(files[kUserUid]);
	long anchor = -1;
	for (size_t number = 1; file.next(); ++number) {
		kept.at_line(number);
		if (Status st = add_passwd_line(names, uids, kept, file.text(), &anchor); !st.ok())
			return st;
	}
	if (Status st = file.finish(); !st.ok()) {
		KORA_LOG_ERR("feof failed. errno=%d/%s", st.sys_errno(), st.error_text());
		return st;
	}
	if (Status st = stored(names.store()); !st.ok())
		return st;
	return stored(uids.store());
}

Status build_next_uid(const dbcache::Files &files, dbcache::TextReads &reads) {
	static constexpr IdCounter kUidCounter{SZF_USER_CONF, "#$" SZ_USER_UID_INDEX_TAG "$", 1024, 3072,
	                                       SZK_USER_CURRENT_UID};
	return build_id_counter(files[kUserUid], reads, kUidCounter);
}

Status stamp_user_files(const dbcache::Files &files, const dbcache::TextReads &reads) {
	Status st = reads.stamp(files[kUserName], SZF_USER_PASSWD);
	if (st.ok())
		st = reads.stamp(files[kUserUid], SZF_USER_PASSWD);
	if (st.ok())
		st = reads.stamp(files[kUserShadow], SZF_USER_SHADOW);
	if (st.ok())
		st = reads.stamp(files[kUserMisc], SZF_USER_CONF);
	if (st.ok())
		st = reads.stamp(files[kUserSmb], SZF_USER_SMBPASSWD);
	return st;
}

// Logs a failed step with its own message and passes the failure on.
Status step(Status st, const char *what) {
	if (!st.ok())
		KORA_LOG_ERR("%s() failed! koraerr=0x%04X", what, static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace

Status build_user_files(const dbcache::Files &files) {
	dbcache::TextReads reads(kUserCache);
	KeptLines kept;
	if (Status st = step(build_passwd(files, reads, kept), "UserDBPasswdBuild"); !st.ok())
		return st;
	if (Status st = step(build_next_uid(files, reads), "UserDBNextUidBuild"); !st.ok())
		return st;
	if (!step(load_domain_list(files[kUserName], kUserDomainList, query_domain()), "UserDBDomainBuild").ok())
		log_domain_event();  // the local accounts are built all the same
	struct {
		size_t file;
		const char *path;
	} const lines[] = {{kUserShadow, SZF_USER_SHADOW}, {kUserMisc, SZF_USER_CONF}, {kUserSmb, SZF_USER_SMBPASSWD}};
	for (const auto &line : lines)
		if (Status st = step(load_lines(files[line.file], line.path, ":", &reads, LineKind::kUser, &kept),
		                     "UserDBGetLineBuild");
		    !st.ok())
			return st;
	return step(stamp_user_files(files, reads), "UserDbConfSyncTimeSet");
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserDBBuild(KORAUSERDB *pUserDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pUserDb == nullptr || pUserDb->pPWDName == nullptr || pUserDb->pPWDUID == nullptr ||
		    pUserDb->pPWDSMB == nullptr || pUserDb->pPWDKoraser == nullptr || pUserDb->pPWDShadow == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::account::build_user_files(kora::account::kUserLayout.view(*pUserDb));
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}

extern "C" KORA_EXPORT int UserDBGetLineBuild(KORABDB *pDb, const char *szPath, const char *szSep) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pDb == nullptr || szPath == nullptr || szSep == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::account::load_lines(pDb, szPath, szSep, nullptr, kora::account::LineKind::kUser);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
