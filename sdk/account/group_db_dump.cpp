// group_db_dump.cpp - KORAGroupDBDump: /etc/group (its counter line, then the local
// groups in ascending gid order) and /etc/group_desc (their descriptions in the same
// order) written back from the group cache. Nothing is moved in unless the gid
// index was walked to its end and both files were written and synced.
#include <cerrno>
#include <syslog.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

namespace {

enum Out : size_t { kGroupOut, kDescOut };

constexpr dbcache::DumpFile kOutFiles[] = {{SZF_GROUP, false}, {SZF_GROUP_DESC, false}};
constexpr int kRenameOrder[] = {kGroupOut, kDescOut};

void write_line(FILE *out, std::string_view value) noexcept {
	value = value.substr(0, value.find('\0'));
	std::fwrite(value.data(), 1, value.size(), out);  // a failure stays in the error flag
	std::fputc('\n', out);
}

// A line kept as written, and its description.
void write_kept(const KORAGROUPDB &db, const dbcache::TextDump &out, const KeptLine &kept) noexcept {
	write_line(out.stream(kGroupOut), kept.line);
	std::string_view line;
	if (dbcache::get_view(db.pGRPDesc, kept.key, &line).ok())
		write_line(out.stream(kDescOut), line);
}

// The counter line, then the local groups in gid order with the lines kept as
// written where they stood among them, then the descriptions of no group.
Status write_contents(const KORAGROUPDB &db, const dbcache::TextDump &out) {
	std::vector<KeptLine> kept;
	if (Status st = read_kept_lines(db.pGRPName, &kept); !st.ok())
		return st;
	size_t next_kept = 0;
	int32_t counter = 0;
	if (Status st = dbcache::get_counter(db.pGRPGID, SZK_GROUP_CURRENT_GID, 12, &counter); !st.ok())
		return st;
	std::fprintf(out.stream(kGroupOut), "#$%s$%d$\n", SZ_GROUP_GID_INDEX_TAG, counter);
	// The records of both files by key (with its NUL), each read in one walk: a look-up
	// per group would descend the tree once for every group.
	dbcache::RecordIndex lines, descs;
	if (Status st = lines.read(db.pGRPName, dbcache::WalkKeys::kSkipControl); !st.ok())
		return st;
	// Every record of the description file, as a look-up by key would find it.
	if (Status st = descs.read(db.pGRPDesc, dbcache::WalkKeys::kAll); !st.ok())
		return st;
	dbcache::Walk walk(db.pGRPGID);
	while (walk.next()) {
		std::string_view key = walk.value();
		long gid = id_of_key(walk.key());
		for (; next_kept < kept.size() && kept[next_kept].anchor < gid; ++next_kept)
			write_kept(db, out, kept[next_kept]);
		if (key.find('\\') != std::string_view::npos)
			continue;
		std::optional<std::string_view> found = lines.find(key);
		if (!found) {
			KORA_LOG_ERR("SzKLIBSzHashGetValue(%s) failed", std::string(key).c_str());
			return Status::Fail(KLIB_ERR_NOT_FOUND);
		}
		write_line(out.stream(kGroupOut), *found);
		if (std::optional<std::string_view> desc = descs.find(key))
			write_line(out.stream(kDescOut), *desc);
	}
	if (Status st = walk.status(); !st.ok())  // only the end of the index ends the walk
		return st;
	for (; next_kept < kept.size(); ++next_kept)
		write_kept(db, out, kept[next_kept]);
	return write_loose_lines(db.pGRPDesc, out.stream(kDescOut));
}

Status finish(const KORAGROUPDB &db, dbcache::TextDump &out) {
	size_t failed = 0;
	if (Status st = out.sync(&failed); !st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "fflush() failed!! errno=%d/%m", st.sys_errno());
		return Status::Fail(st.sys_errno() == ENOSPC ? KLIB_ERR_NO_SPACE : KLIB_ERR_WRITE, st.sys_errno());
	}
	dbcache::FileIdentity group, desc;
	Status st = out.identity(kGroupOut, &group);
	if (st.ok())
		st = out.identity(kDescOut, &desc);
	if (!st.ok())
		return st;
	// Stamped with the files as written, which keep their identities when moved in.
	st = dbcache::store_stamps(db.pGRPGID, group);
	if (st.ok())
		st = dbcache::store_stamps(db.pGRPName, group);
	if (st.ok())
		st = dbcache::store_stamps(db.pGRPDesc, desc);
	if (!st.ok()) {
		KORA_LOG_ERR("GroupDbConfSyncTimeSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	if (!(st = out.commit(kRenameOrder, &failed)).ok())
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "GROUPIRenameTempFiles() failed!! errno=%d/%m",
		       st.sys_errno());
	return st;
}

}  // namespace

Status dump_groups(const KORAGROUPDB &db) {
	return dbcache::dump_text_files(
	    kGroupCache, kGroupLayout.view(db), kOutFiles,
	    [&](dbcache::TextDump &out) {
		    Status st = write_contents(db, out);
		    return st.ok() ? finish(db, out) : st;
	    },
	    [](const char *path) { KORA_LOG_ERR("Fail to open file[%s]", path); });
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupDBDump(KORAGROUPDB *pGroupDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pGroupDb == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::account::dump_groups(*pGroupDb);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
