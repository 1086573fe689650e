// share_db_build.cpp - KORAShareDBBuild: the share cache filled from smb.conf.
//
// The file is read whole before anything is stored, its sections found as the
// file-sharing service finds them (share_conf_text.cpp). The lines before the first
// section are kept as written. A special section ("global", "home", "printers")
// becomes the list image of its trimmed lines. The sections of one share name (in
// any case) are one share, as the service reads them: its packed record, and beside
// it those sections as they were written, so that the dump can write an unchanged
// share back unchanged. Sections that cannot be a share, and a second special
// section of a name, are kept as written and written back after the shares, and
// such a share name stays taken: a build never drops a section. Only a failure to
// store (no room, a failing device, no memory) fails the build, and a failed build
// writes no stamp.
#include <sys/stat.h>

#include <cstring>
#include <syslog.h>
#include <unordered_map>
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

// One section as it was written.
struct Section {
	std::string name;  // as the service reads its header
	std::string text;  // every line as read, the header included
};

// Reads the whole file first: the service reads the sections of one name (in any
// case) as one share, its later keys replacing earlier ones, so the cache does too.
class Builder {
 public:
	Builder(KORABDB *file, const AccountCaches &caches) noexcept : batch_(file), caches_(caches) {}
	// One line of smb.conf, its LF included.
	void add_line(std::string_view line);
	// Stores the lines before the first section, every section and every record.
	Status finish();

 private:
	Status store_special(size_t index);
	Status store_share(const std::string &key, const std::vector<size_t> &group);
	Status keep_as_written(size_t index, const char *why, int code);
	Status keep_group(const std::string &key, const std::vector<size_t> &group, const char *why, int code);

	dbcache::SortedBatch batch_;
	const AccountCaches &caches_;
	std::string head_;                       // the lines before the first section
	std::vector<Section> sections_;
	std::unordered_set<std::string> taken_;  // the special keys stored so far
	std::vector<std::string> placed_;        // per section: the key the dump writes it under
};

void Builder::add_line(std::string_view line) {
	if (std::optional<std::string> name = header_name(line)) {
		if (name->size() >= kSectionNameSize)
			name->resize(kSectionNameSize - 1);
		sections_.push_back(Section{std::move(*name), std::string(line)});
	} else if (sections_.empty()) {
		head_.append(line);
	} else {
		sections_.back().text.append(line);
	}
}

// The list image of a special section: item 0 its name, then its trimmed lines.
Status Builder::store_special(size_t index) {
	const Section &section = sections_[index];
	std::string key = special_key(section.name);
	if (taken_.count(key) != 0)
		return keep_as_written(index, "a second section of the name", KORA_SHARE_ERR_EXISTS);
	ListOwner list(PslKLIBSzListAlloc(KLIB_SZLIST_MIN_ALLOC));
	if (!list)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	KLIBSZLIST *raw = list.release();
	Status pushed = list::push(&raw, section.name.c_str());
	std::string_view rest = section.text;
	rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // past the header
	while (pushed.ok() && !rest.empty()) {
		size_t end = rest.find('\n');
		pushed = list::push(&raw, trimmed(rest.substr(0, end)).c_str());
		rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
	}
	list.reset(raw);
	if (!pushed.ok()) {
		KORA_LOG_ERR("KLIBSzListPush [%s] failed!! koraerr=0x%04X", section.name.c_str(), pushed.code());
		return pushed;
	}
	void *packed = nullptr;
	Status st = list::pack_image(list.get(), list->cbAlloc, &packed);
	HeapText image(static_cast<char *>(packed));
	if (!st.ok())
		return st;
	taken_.insert(key);
	placed_[index] = key;
	std::string_view stored(image.get(), static_cast<size_t>(list->cbAlloc));
	if (st = batch_.add(key, stored); !st.ok())
		return st;
	return batch_.add(text_key(std::string_view(key).substr(0, key.size() - 1)), pack_section_text(stored, section.text));
}

// The sections of one share name, in file order, as one share; when they cannot make
// one, every one of them is kept as written and the name stays taken.
Status Builder::store_share(const std::string &key, const std::vector<size_t> &group) {
	std::string text;
	for (size_t index : group)
		text.append(sections_[index].text);
	const std::string &name = sections_[group.front()].name;
	SectionRead read = read_share_text(text);
	if (read.unfit != 0) {
		KORA_LOG_ERR("Failed to set section data. section[%s], koraerr=0x%04X", name.c_str(), read.unfit);
		return keep_group(key, group, "a line that is no key", read.unfit);
	}
	if (!read.has_keys)
		return keep_group(key, group, "no keys", KLIB_ERR_NOT_FOUND);
	if (group.size() > 1)
		KORA_LOG(LOG_NOTICE, "%zu sections [%s] read as one share", group.size(), name.c_str());
	SectionValues values;
	for (size_t i = 0; i < kShareKeyCount; ++i)
		values[i] = read.values[i] ? read.values[i]->c_str() : nullptr;
	KORASHARE *made = nullptr;
	Status st = share_from_section(name.c_str(), values, caches_, &made);
	std::unique_ptr<KORASHARE, void (*)(KORASHARE *)> share(made, KORAShareFree);
	if (!st.ok()) {
		if (st.code() == KLIB_ERR_OUT_OF_MEMORY)
			return st;
		KORA_LOG_ERR("ShareAllocFromConf [%s] failed. koraerr=0x%04X", name.c_str(), static_cast<unsigned>(st.code()));
		return keep_group(key, group, "no share record", st.code());
	}
	std::string packed;
	if (st = pack_fields(fields_of(*share), &packed); !st.ok())
		return st;
	placed_[group.front()] = key + '\0';
	if (st = batch_.add(placed_[group.front()], packed); !st.ok())
		return st;
	return batch_.add(text_key(key), pack_section_text(packed, text));
}

// Kept under the section's place in the file, so that kept sections keep their order.
Status Builder::keep_as_written(size_t index, const char *why, int code) {
	KORA_LOG(LOG_NOTICE, "section [%s] kept as written (%s, koraerr=0x%04X)", sections_[index].name.c_str(), why,
	         static_cast<unsigned>(code));
	char key[32];
	std::snprintf(key, sizeof key, "%.*s%06zu", static_cast<int>(kKeptKeyPrefix.size()), kKeptKeyPrefix.data(),
	              index + 1);
	placed_[index].assign(key, std::strlen(key) + 1);
	return batch_.add(placed_[index], sections_[index].text);
}

Status Builder::keep_group(const std::string &key, const std::vector<size_t> &group, const char *why, int code) {
	for (size_t index : group)
		if (Status st = keep_as_written(index, why, code); !st.ok())
			return st;
	return batch_.add(kept_name_key(key), std::string_view("", 1));
}

Status Builder::finish() {
	if (!head_.empty())
		if (Status st = batch_.add(kHeadKey, head_); !st.ok())
			return st;
	placed_.assign(sections_.size(), std::string());
	// The share sections grouped by key, each group at its first section.
	std::unordered_map<std::string, std::vector<size_t>> groups;
	std::vector<std::pair<size_t, std::string>> firsts;
	for (size_t i = 0; i < sections_.size(); ++i) {
		Status st;
		if (is_special_section(sections_[i].name.c_str())) {
			st = store_special(i);
		} else {
			std::string key;
			st = share_key(sections_[i].name.c_str(), &key);
			if (st.ok()) {
				std::vector<size_t> &group = groups[key];
				if (group.empty())
					firsts.emplace_back(i, key);
				group.push_back(i);
			} else if (st.code() != KLIB_ERR_OUT_OF_MEMORY) {
				st = keep_as_written(i, "a name that is no text", st.code());
			}
		}
		if (!st.ok())
			return st;
	}
	for (const auto &[first, key] : firsts)
		if (Status st = store_share(key, groups[key]); !st.ok())
			return st;
	std::vector<std::string> order;
	for (const std::string &key : placed_)
		if (!key.empty())
			order.push_back(key);
	if (Status st = batch_.add(kOrderKey, pack_order(order)); !st.ok())
		return st;
	Status st = batch_.store();
	if (!st.ok())
		KORA_LOG_ERR("ShareDBSetOne() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status read_sections(FILE *in, const char *path, Builder &builder) {
	file::LineReader reader;
	while (reader.next(in))
		builder.add_line(std::string_view(reader.data(), reader.size()));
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
