// share_db_dump.cpp - KORAShareDBDump: smb.conf written back from the share cache.
//
// The walk takes every record of the cache, control keys included; then the lines
// before the first section are written as they were, and the sections in the file
// order the build noted, followed by what it did not see (new or renamed shares) in
// key order. A share (or special section) is written as it was read while its record
// is the one built from that text and the text still reads as it (a group renamed
// since in another case does not), else as the fixed block of 13 lines; sections
// kept as written come back as they were. Nothing is moved in unless the walk reached the end of the
// cache and the file was written and synced; the cache is then stamped with it.
#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <optional>
#include <vector>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "list/list_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

constexpr dbcache::DumpFile kOutFiles[] = {{SZF_SHARE_SMB_CONF, false}};
constexpr int kRenameOrder[] = {0};

// The records of one kind the walk met, in key order, each written once.
struct Kind {
	dbcache::RecordIndex records;
	std::vector<bool> written;

	void sort() {
		records.sort();
		written.assign(records.size(), false);
	}
	// The value of `key` when the walk met it and it is not written yet; from now on
	// it counts as written.
	std::optional<std::string_view> take(std::string_view key) {
		size_t i = records.index_of(key);
		if (i == dbcache::RecordIndex::npos || written[i])
			return std::nullopt;
		written[i] = true;
		return records.value(i);
	}
};

// What the walk has met: every entry, by kind, in key order.
struct Walked {
	FILE *out;
	dbcache::RecordIndex texts;  // share or special key (with its NUL) -> text entry
	Kind specials;               // special key -> list image
	Kind shares;                 // share key -> packed record
	Kind kept;                   // kept key -> the section as written
	std::string order;           // the file order the build noted
	KORASHARE *share = nullptr;  // one record for the whole walk
	~Walked() { KORAShareFree(share); }

	void sort() {
		texts.sort();
		for (Kind *kind : {&specials, &shares, &kept})
			kind->sort();
	}
};

// A section as it was read, ending with a line end.
void write_text(FILE *out, std::string_view text) noexcept {
	std::fwrite(text.data(), 1, text.size(), out);  // a failure stays in the stream's error flag
	if (!text.empty() && text.back() != '\n')
		std::fputc('\n', out);
}

// The text entry of `key` when it still stands for `value`: the section as written.
std::optional<std::string_view> text_for(const Walked &walked, const std::string &key, std::string_view value) {
	std::optional<std::string_view> text = walked.texts.find(key);
	SectionText entry;
	if (!text || !unpack_section_text(*text, &entry) || entry.packed != value)
		return std::nullopt;
	return entry.text;
}

Status write_special(const Walked &walked, const std::string &key, std::string_view value) {
	FILE *out = walked.out;
	if (std::optional<std::string_view> text = text_for(walked, key, value)) {
		write_text(out, *text);
		return Status::Ok();
	}
	if (value.empty())
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	KLIBSZLIST *unpacked = nullptr;
	Status st = list::unpack_image(value.data(), static_cast<int>(value.size()), &unpacked);
	ListOwner list(unpacked);
	if (!st.ok() || list->nItem < 1) {
		int code = st.ok() ? KLIB_ERR_MALFORMED : st.code();
		KORA_LOG_ERR("errno=%d KORAListDBUnpack() failed!!", code);
		return Status::Fail(code);
	}
	std::fprintf(out, "[%s]\n", list->rgszItem[0]);
	for (int i = 1; i < list->nItem; ++i)
		std::fprintf(out, "\t%s\n", list->rgszItem[i]);
	return Status::Ok();
}

// A comma list as smb.conf lists are read (separated by commas, semicolons and
// blanks): an entry holding a blank ("john smith", "@CORP\domain users") or a
// semicolon is double-quoted.
std::string quoted_list(std::string_view list) {
	std::string out;
	while (!list.empty()) {
		size_t comma = list.find(',');
		std::string_view entry = list.substr(0, comma);
		bool quote = entry.find_first_of(" \t;") != std::string_view::npos;
		out.append(quote ? "\"" : "").append(entry).append(quote ? "\"" : "");
		if (comma == std::string_view::npos)
			break;
		out.push_back(',');
		list.remove_prefix(comma + 1);
	}
	return out;
}

// "nobody,<list>,nobody", or "nobody,nobody" for an empty list.
void append_list(std::string *block, const char *key, const char *list) {
	block->append("\t").append(key).append("=nobody,").append(quoted_list(list));
	block->append(list[0] != '\0' ? ",nobody\n" : "nobody\n");
}

const char *yes_no(bool yes) noexcept { return yes ? "yes" : "no"; }

// The fixed block of a share, made in memory and written at once (a dump writes one
// for every share whose section is not kept as written).
Status write_block(FILE *out, const KORASHARE &share) {
	std::string valid = share.szWriteList;
	if (valid.empty())
		valid = share.szReadList;
	else if (share.szReadList[0] != '\0')
		valid.append(",").append(share.szReadList);
	if (Status st = remove_same_users(&valid); !st.ok()) {
		KORA_LOG_ERR("RemoveSameUsers() failed! koraerr=0x%04X, szUserList=[%s]", static_cast<unsigned>(st.code()),
		             valid.c_str());
		return st;
	}
	const char *guest = nullptr, *writeable = nullptr;
	if (Status st = guest_pair_of(share.fType, &guest, &writeable); !st.ok()) {
		KORA_LOG_ERR("ShareFTypeSetToConf() failed! koraerror=0x%04X, session[%s], fType=%d",
		             static_cast<unsigned>(st.code()), share.szName, share.fType);
		return st;
	}
	std::string block;
	block.append("[").append(share.szName).append("]\n");
	append_list(&block, "invalid users", share.szInvalidUsers);
	append_list(&block, "valid users", valid.c_str());
	block.append("\tcomment=\"").append(share.szComment).append("\"\n\tpath=").append(share.szPath);
	block.append("\n\tguest ok=").append(guest).append("\n\tbrowseable=").append(yes_no(share.fBrowseable != 0));
	block.append("\n\tftp disable list=").append(yes_no((share.fFTPDisable & SHARE_FTP_DISABLE_LIST) != 0));
	block.append("\n\tftp disable modify=").append(yes_no((share.fFTPDisable & SHARE_FTP_DISABLE_MODIFY) != 0));
	block.append("\n\tftp disable download=")
	    .append(yes_no((share.fFTPDisable & SHARE_FTP_DISABLE_DOWNLOAD) != 0))
	    .append("\n");
	append_list(&block, "read list", share.szReadList);
	append_list(&block, "write list", share.szWriteList);
	block.append("\twriteable=").append(writeable).append("\n");
	std::fwrite(block.data(), 1, block.size(), out);  // a failure stays in the stream's error flag
	return Status::Ok();
}

Status write_share(Walked &walked, const std::string &key, std::string_view value) {
	if (value.empty())
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = unpack_share(value, &walked.share); !st.ok()) {
		KORA_LOG_ERR("KORAShareDBUnPack() failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	std::optional<std::string_view> text = text_for(walked, key, value);
	if (text && text_reads_as(*text, *walked.share)) {
		write_text(walked.out, *text);
		return Status::Ok();
	}
	return write_block(walked.out, *walked.share);
}

// One record of the walk, kept by kind. Share keys and the keys of this area carry
// their NUL; some control keys of the database layer do not.
void take_record(Walked &walked, std::string_view key, std::string_view value) {
	if (key.empty()) {
		KORA_LOG(LOG_WARNING, "KORABDbCursorGet() get a NULL key!");
		return;
	}
	std::string_view name = key.back() == '\0' ? key.substr(0, key.size() - 1) : key;
	if (key == kOrderKey)
		walked.order.assign(value);
	else if (name.starts_with(kTextKeyPrefix))
		walked.texts.add(key.substr(kTextKeyPrefix.size()), value);
	else if (name.starts_with(kKeptKeyPrefix))
		walked.kept.records.add(key, value);
	else if (!name.starts_with("#"))
		walked.shares.records.add(key, value);
	else if (is_special_section(std::string(name.substr(1)).c_str()))
		walked.specials.records.add(key, value);
	// other "#" keys: the head, taken names and the database layer's control keys
}

// Writes the entry of `key` when the walk met it and it is not written yet.
Status write_entry(Walked &walked, const std::string &key) {
	if (std::optional<std::string_view> special = walked.specials.take(key)) {
		Status st = write_special(walked, key, *special);
		if (!st.ok())
			KORA_LOG_ERR("ReservedSectionDump() failed! key=%s, koraerr=0x%04X", key.c_str(),
			             static_cast<unsigned>(st.code()));
		return st;
	}
	if (std::optional<std::string_view> share = walked.shares.take(key)) {
		Status st = write_share(walked, key, *share);
		if (!st.ok())
			KORA_LOG_ERR("GeneralSectionDump() failed!! key=%s, koraerr=0x%04X", key.c_str(),
			             static_cast<unsigned>(st.code()));
		return st;
	}
	if (std::optional<std::string_view> kept = walked.kept.take(key))
		write_text(walked.out, *kept);
	return Status::Ok();
}

// The sections in the file order the build noted; then what it did not see (new
// shares, renamed ones) in key order: special sections, shares, kept sections.
Status write_sections(Walked &walked) {
	for (const std::string &key : unpack_order(walked.order))
		if (Status st = write_entry(walked, key); !st.ok())
			return st;
	for (const Kind *kind : {&walked.specials, &walked.shares, &walked.kept})
		for (size_t i = 0; i < kind->records.size(); ++i)
			if (!kind->written[i])
				if (Status st = write_entry(walked, std::string(kind->records.key(i))); !st.ok())
					return st;
	return Status::Ok();
}

// The lines before the first section, as they were written.
Status write_head(KORABDB *file, FILE *out) {
	std::string head;
	Status st = dbcache::get_value(file, kHeadKey, &head);
	if (st.code() == KLIB_ERR_NOT_FOUND)
		return Status::Ok();
	if (st.ok())
		std::fwrite(head.data(), 1, head.size(), out);  // a failure stays in the stream's error flag
	return st;
}

Status write_contents(KORABDB *file, FILE *out) {
	if (Status st = write_head(file, out); !st.ok())
		return st;
	Walked walked{out, {}, {}, {}, {}, {}, nullptr};
	dbcache::Walk walk(file, dbcache::WalkKeys::kAll);
	while (walk.next())
		take_record(walked, walk.key(), walk.value());
	if (Status st = walk.status(); !st.ok()) {
		KORA_LOG_ERR("KORABDbCursorGet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	walked.sort();
	return write_sections(walked);
}

// Sync, stamp (the file keeps its identity when moved in), rename. A failure before
// the rename removes the temporary file.
Status finish(KORABDB *file, dbcache::TextDump &out) {
	size_t failed = 0;
	if (Status st = out.sync(&failed); !st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "fflush failed!! errno=%d/%m", st.sys_errno());
		return Status::Fail(st.sys_errno() == ENOSPC ? KLIB_ERR_NO_SPACE : KLIB_ERR_WRITE, st.sys_errno());
	}
	dbcache::FileIdentity written;
	if (Status st = out.identity(0, &written); !st.ok())
		return st;
	if (Status st = dbcache::store_stamps(file, written); !st.ok()) {
		KORA_LOG_ERR("ShareDbConfSyncTimeSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	return out.commit(kRenameOrder, &failed);
}

}  // namespace

Status dump_cache(KORABDB *file) {
	return dbcache::dump_text_files(
	    kShareCache, files_of(file), kOutFiles,
	    [&](dbcache::TextDump &out) {
		    Status st = write_contents(file, out.stream(0));
		    return st.ok() ? finish(file, out) : st;
	    },
	    [](const char *) {});  // the caller reports the failed dump
}

}  // namespace kora::share

extern "C" KORA_EXPORT int KORAShareDBDump(KORASHAREDB *pShareDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (pShareDb == nullptr || pShareDb->pShareDB == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::Status st = kora::guarded([&] { return kora::share::dump_cache(pShareDb->pShareDB); });
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
