// share_db_build.cpp - KORAShareDBBuild: the share cache filled from smb.conf.
//
// Each section is read whole before it is stored. A special section ("global",
// "home", "printers") becomes the list image of its trimmed lines; a share section
// becomes its packed record, and beside it the section as it was written, so that
// the dump can write an unchanged share back unchanged. A section that cannot be a
// share, or a second section of a name already stored, is kept as it was written and
// written back after the shares: a build never drops a section. Only a failure to
// store (no room, a failing device, no memory) fails the build, and a failed build
// writes no stamp.
#include <sys/stat.h>

#include <cstring>
#include <syslog.h>
#include <unordered_set>
#include <vector>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "list/list_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

// Room for a section name: a name of 32 code points fits many times over.
constexpr size_t kSectionNameSize = 495;

std::string trimmed(std::string_view text) {
	std::string out(text);
	file::trim_in_place(out.data());
	out.resize(std::strlen(out.c_str()));
	return out;
}

// One section as the build reads it.
struct Section {
	enum class Kind { kNone, kSpecial, kShare };
	Kind kind = Kind::kNone;
	std::string name;
	std::string text;                // every line as read, the header included
	std::vector<std::string> lines;  // a special section's trimmed lines
	std::array<std::optional<std::string>, kShareKeyCount> values;  // a share's keys
	bool has_keys = false;
	int unfit = 0;  // why the section cannot be a share (a code), 0 while it can
};

class Builder {
 public:
	Builder(KORABDB *file, const AccountCaches &caches) noexcept : batch_(file), caches_(caches) {}
	// One line of smb.conf, its LF included.
	Status add_line(std::string_view line);
	// Stores the last section and every record gathered.
	Status finish();

 private:
	Status finish_section();
	Status store_special();
	Status store_share();
	Status keep_as_written(const char *why, int code);
	void add_share_line(std::string_view text);

	dbcache::SortedBatch batch_;
	const AccountCaches &caches_;
	std::unordered_set<std::string> taken_;  // the keys stored so far
	int kept_ = 0;
	Section section_;
};

Status Builder::add_line(std::string_view line) {
	if (KLIBFileIsSection(line.data(), static_cast<int>(line.size())) == 1) {
		if (Status st = finish_section(); !st.ok())
			return st;
		section_ = Section();
		section_.name = section_name(line, kSectionNameSize);
		section_.kind = is_special_section(section_.name.c_str()) ? Section::Kind::kSpecial : Section::Kind::kShare;
		section_.text.assign(line);
		return Status::Ok();
	}
	if (section_.kind == Section::Kind::kNone)
		return Status::Ok();  // before the first section
	section_.text.append(line);
	std::string_view text = line.substr(0, line.find('\n'));
	if (section_.kind == Section::Kind::kSpecial)
		section_.lines.push_back(trimmed(text));
	else
		add_share_line(text);
	return Status::Ok();
}

// A key line of a share: blank and comment lines are skipped as the settings
// format skips them; any other line needs a key and "=".
void Builder::add_share_line(std::string_view text) {
	std::string line = trimmed(text);
	if (line.empty() || file::is_comment(line.c_str()))
		return;
	size_t equals = line.find('=');
	std::string key = trimmed(std::string_view(line).substr(0, equals));
	if (equals == std::string::npos || key.empty()) {
		if (section_.unfit == 0)
			KORA_LOG_ERR("Failed to set section data. section[%s], koraerr=0x%04X", section_.name.c_str(),
			             KLIB_ERR_BAD_PARAMETER);
		section_.unfit = KLIB_ERR_BAD_PARAMETER;
		return;
	}
	section_.has_keys = true;
	for (size_t i = 0; i < kShareKeyCount; ++i)
		if (key == kShareKeyNames[i])
			section_.values[i] = trimmed(std::string_view(line).substr(equals + 1));  // the later wins
}

Status Builder::finish_section() {
	switch (section_.kind) {
	case Section::Kind::kNone:
		return Status::Ok();
	case Section::Kind::kSpecial:
		return store_special();
	case Section::Kind::kShare:
		return store_share();
	}
	return Status::Ok();
}

// The list image of a special section: item 0 its name, then its lines.
Status Builder::store_special() {
	std::string key = special_key(section_.name);
	if (taken_.count(key) != 0)
		return keep_as_written("a second section of the name", KORA_SHARE_ERR_EXISTS);
	ListOwner list(PslKLIBSzListAlloc(KLIB_SZLIST_MIN_ALLOC));
	if (!list)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	KLIBSZLIST *raw = list.release();
	Status pushed = list::push(&raw, section_.name.c_str());
	for (size_t i = 0; pushed.ok() && i < section_.lines.size(); ++i)
		pushed = list::push(&raw, section_.lines[i].c_str());
	list.reset(raw);
	if (!pushed.ok()) {
		KORA_LOG_ERR("KLIBSzListPush [%s] failed!! koraerr=0x%04X", section_.name.c_str(), pushed.code());
		return pushed;
	}
	void *packed = nullptr;
	Status st = list::pack_image(list.get(), list->cbAlloc, &packed);
	HeapText image(static_cast<char *>(packed));
	if (!st.ok())
		return st;
	taken_.insert(key);
	return batch_.add(key, std::string_view(image.get(), static_cast<size_t>(list->cbAlloc)));
}

// A share's record and its text entry; a share that cannot be made is kept as written.
Status Builder::store_share() {
	if (section_.unfit != 0)
		return keep_as_written("a line that is no key", section_.unfit);
	if (!section_.has_keys)
		return keep_as_written("no keys", KLIB_ERR_NOT_FOUND);
	std::string key;
	if (Status st = share_key(section_.name.c_str(), &key); !st.ok())
		return st.code() == KLIB_ERR_OUT_OF_MEMORY ? st : keep_as_written("a name that is no text", st.code());
	if (taken_.count(key + '\0') != 0) {
		KORA_LOG_ERR("KORAShareDBSet failed. koraerr=0x%04X", KORA_SHARE_ERR_EXISTS);
		return keep_as_written("a second section of the name", KORA_SHARE_ERR_EXISTS);
	}
	SectionValues values;
	for (size_t i = 0; i < kShareKeyCount; ++i)
		values[i] = section_.values[i] ? section_.values[i]->c_str() : nullptr;
	KORASHARE *made = nullptr;
	Status st = share_from_section(section_.name.c_str(), values, caches_, &made);
	std::unique_ptr<KORASHARE, void (*)(KORASHARE *)> share(made, KORAShareFree);
	if (!st.ok()) {
		if (st.code() == KLIB_ERR_OUT_OF_MEMORY)
			return st;
		KORA_LOG_ERR("ShareAllocFromConf [%s] failed. koraerr=0x%04X", section_.name.c_str(),
		             static_cast<unsigned>(st.code()));
		return keep_as_written("no share record", st.code());
	}
	std::string packed;
	if (st = pack_fields(fields_of(*share), &packed); !st.ok())
		return st;
	key.push_back('\0');
	taken_.insert(key);
	if (st = batch_.add(key, packed); !st.ok())
		return st;
	return batch_.add(text_key(std::string_view(key).substr(0, key.size() - 1)),
	                  pack_section_text(packed, section_.text));
}

Status Builder::keep_as_written(const char *why, int code) {
	KORA_LOG(LOG_NOTICE, "section [%s] kept as written (%s, koraerr=0x%04X)",
	       section_.name.c_str(), why, static_cast<unsigned>(code));
	char key[32];
	std::snprintf(key, sizeof key, "%.*s%06d", static_cast<int>(kKeptKeyPrefix.size()), kKeptKeyPrefix.data(),
	              ++kept_);
	return batch_.add(std::string_view(key, std::strlen(key) + 1), section_.text);
}

Status Builder::finish() {
	if (Status st = finish_section(); !st.ok())
		return st;
	section_ = Section();
	Status st = batch_.store();
	if (!st.ok())
		KORA_LOG_ERR("ShareDBSetOne() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status read_sections(FILE *in, const char *path, Builder &builder) {
	file::LineReader reader;
	while (reader.next(in))
		if (Status st = builder.add_line(std::string_view(reader.data(), reader.size())); !st.ok())
			return st;
	if (Status st = reader.status(in, KLIB_ERR_READ, path); !st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "Fail to read the end of the file. errno=%d/%m",
		       st.sys_errno());
		return st;
	}
	return builder.finish();
}

}  // namespace

Status build_from_stream(FILE *in, const char *path, const dbcache::FileIdentity &id, KORABDB *file) {
	return guarded([&]() -> Status {
		AccountCaches caches;
		if (Status st = caches.open(); !st.ok())
			return st;
		Builder builder(file, caches);
		if (Status st = read_sections(in, path, builder); !st.ok())
			return st;
		Status st = dbcache::store_stamps(file, id);
		if (!st.ok())
			KORA_LOG_ERR("KORABDbConfSyncTimeSet() failed!! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	});
}

}  // namespace kora::share

extern "C" KORA_EXPORT int KORAShareDBBuild(FILE *fp, KORASHAREDB *pShareDb) {
	return kora::c_boundary(-1, [&]() -> int {
		if (fp == nullptr || pShareDb == nullptr || pShareDb->pShareDB == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return -1;
		}
		kora::dbcache::FileIdentity id;
		kora::Status st = kora::dbcache::identity_of_stream(fp, &id);
		if (!st.ok()) {
			KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "fstat() failed!! errno=%d/%m", st.sys_errno());
			return KORA_FAIL(st);
		}
		st = kora::share::build_from_stream(fp, SZF_SHARE_SMB_CONF, id, pShareDb->pShareDB);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}
