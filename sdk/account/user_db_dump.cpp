// user_db_dump.cpp - KORAUserDBDump: /etc/passwd, /etc/shadow, /etc/korauser.conf and
// smbpasswd written back from the user cache, local users in ascending uid order.
// Nothing is moved in unless the whole uid index was walked to its end and every
// file was written and synced; the cache is then stamped with the files written.
#include <cerrno>
#include <syslog.h>

#include <cstdlib>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

enum Out : size_t { kPasswdOut, kShadowOut, kConfOut, kSmbOut };

constexpr dbcache::DumpFile kOutFiles[] = {
    {SZF_USER_PASSWD, false}, {SZF_USER_SHADOW, true}, {SZF_USER_CONF, false}, {SZF_USER_SMBPASSWD, true}};
constexpr int kRenameOrder[] = {kSmbOut, kShadowOut, kPasswdOut, kConfOut};
constexpr char kConfComment[] = "# record user misc, format \"user_name:user_privilege:user_mail\"";

// Writes a stored value (up to its NUL) and a newline; a failure stays in the
// stream's error flag, which the sync looks at.
void write_line(FILE *out, std::string_view value) noexcept {
	value = value.substr(0, value.find('\0'));
	std::fwrite(value.data(), 1, value.size(), out);
	std::fputc('\n', out);
}

// The lines of one user into the four files. A missing passwd or shadow line is
// logged and left out; missing settings and file-sharing lines are left out.
void write_user(const KORAUSERDB &db, const dbcache::TextDump &out, std::string_view key) noexcept {
	std::string_view value;
	Status st = dbcache::get_view(db.pPWDName, key, &value);
	if (st.ok())
		write_line(out.stream(kPasswdOut), value);
	else
		KORA_LOG_ERR("KORABDbGet(pUserDb->pPWDName) [%s] failed. koraerr=0x%04X", key.data(),
		             static_cast<unsigned>(st.code()));
	st = dbcache::get_view(db.pPWDShadow, key, &value);
	if (st.ok())
		write_line(out.stream(kShadowOut), value);
	else
		KORA_LOG_ERR("KORABDbGet(pUserDb->pPWDShadow) [%s] failed. koraerr=0x%04X", key.data(),
		             static_cast<unsigned>(st.code()));
	if (dbcache::get_view(db.pPWDKoraser, key, &value).ok())
		write_line(out.stream(kConfOut), value);
	if (dbcache::get_view(db.pPWDSMB, key, &value).ok())
		write_line(out.stream(kSmbOut), value);
}

// A line kept as written, and the lines of the other files kept with it.
void write_kept(const KORAUSERDB &db, const dbcache::TextDump &out, const KeptLine &kept) noexcept {
	write_line(out.stream(kPasswdOut), kept.line);
	std::string_view value;
	if (dbcache::get_view(db.pPWDShadow, kept.key, &value).ok())
		write_line(out.stream(kShadowOut), value);
	if (dbcache::get_view(db.pPWDKoraser, kept.key, &value).ok())
		write_line(out.stream(kConfOut), value);
	if (dbcache::get_view(db.pPWDSMB, kept.key, &value).ok())
		write_line(out.stream(kSmbOut), value);
}

// The lines of the keyed files that belong to no account, at the end of each.
Status write_loose(const KORAUSERDB &db, const dbcache::TextDump &out) {
	Status st = write_loose_lines(db.pPWDShadow, out.stream(kShadowOut));
	if (st.ok())
		st = write_loose_lines(db.pPWDKoraser, out.stream(kConfOut));
	if (st.ok())
		st = write_loose_lines(db.pPWDSMB, out.stream(kSmbOut));
	return st;
}

// The counter line, the comment line, then every local user of the uid index, with
// the lines kept as written where they stood among them.
Status write_contents(const KORAUSERDB &db, const dbcache::TextDump &out) {
	std::vector<KeptLine> kept;
	if (Status st = read_kept_lines(db.pPWDName, &kept); !st.ok()) {
		KORA_LOG_ERR("KORABDbCursorGet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	size_t next_kept = 0;
	int32_t counter = 0;
	if (Status st = dbcache::get_counter(db.pPWDUID, SZK_USER_CURRENT_UID, 12, &counter); !st.ok()) {
		KORA_LOG_ERR("KORABDbGet() failed, koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	std::fprintf(out.stream(kConfOut), "#$%s$%d$\n", SZ_USER_UID_INDEX_TAG, counter);
	std::fprintf(out.stream(kConfOut), "%s\n", kConfComment);
	dbcache::Walk walk(db.pPWDUID);
	while (walk.next()) {
		std::string name(walk.value());
		long uid = id_of_key(walk.key());
		for (; next_kept < kept.size() && kept[next_kept].anchor < uid; ++next_kept)
			write_kept(db, out, kept[next_kept]);
		if (name.find('\\') == std::string::npos)
			write_user(db, out, name);
	}
	// Only the end of the index ends the walk: a read error would write short files.
	if (Status st = walk.status(); !st.ok()) {
		KORA_LOG_ERR("KORABDbCursorGet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	for (; next_kept < kept.size(); ++next_kept)
		write_kept(db, out, kept[next_kept]);
	return write_loose(db, out);
}

Status stamp_written(const KORAUSERDB &db, const std::array<dbcache::FileIdentity, 4> &ids) {
	struct {
		KORABDB *file;
		Out out;
	} const stamps[] = {{db.pPWDName, kPasswdOut}, {db.pPWDUID, kPasswdOut}, {db.pPWDShadow, kShadowOut},
	                    {db.pPWDKoraser, kConfOut}, {db.pPWDSMB, kSmbOut}};
	for (const auto &stamp : stamps)
		if (Status st = dbcache::store_stamps(stamp.file, ids[stamp.out]); !st.ok())
			return st;
	return Status::Ok();
}

// Flush and sync of every file, the cache stamped with the files as written (their
// identities, which they keep when they are moved), then the renames in their order.
Status finish(const KORAUSERDB &db, dbcache::TextDump &out) {
	size_t failed = 0;
	if (Status st = out.sync(&failed); !st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "fflush failed!! errno=%d/%m", st.sys_errno());
		return st;
	}
	std::array<dbcache::FileIdentity, 4> ids;
	for (size_t i = 0; i < ids.size(); ++i)
		if (Status st = out.identity(i, &ids[i]); !st.ok())
			return st;
	if (Status st = stamp_written(db, ids); !st.ok()) {
		KORA_LOG_ERR("UserDbConfSyncTimeSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	Status st = out.commit(kRenameOrder, &failed);
	if (!st.ok())
		KORA_LOG(LOG_WARNING, "rename %s file failed!", kOutFiles[failed].path);
	return st;
}

}  // namespace

Status dump_users(const KORAUSERDB &db) {
	return dbcache::dump_text_files(
	    kUserCache, kUserLayout.view(db), kOutFiles,
	    [&](dbcache::TextDump &out) {
		    Status st = write_contents(db, out);
		    return st.ok() ? finish(db, out) : st;
	    },
	    [](const char *path) { KORA_LOG_ERR("fail to open file[%s]", path); });
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAUserDBDump(KORAUSERDB *pUserDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pUserDb == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		const kora::Status st = kora::account::dump_users(*pUserDb);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
