// account_lines.cpp - the loader of the keyed text files (shadow, user settings,
// smbpasswd, group descriptions): each line under its first field, upper-cased.
#include "account/account_internal.hpp"

namespace kora::account {

namespace {

using dbcache::with_nul;

// One line without its newline: its key and value into the batch; a line without a
// separator is logged and left out.
Status add_line(dbcache::SortedBatch &batch, std::string_view text, const char *path, const char *separators,
                LineKind kind) {
	size_t cut = text.find_first_of(separators);
	if (cut == std::string_view::npos) {
		KORA_LOG_ERR("%s format error, %s name = %.*s", path, kind == LineKind::kUser ? "user" : "group",
		             static_cast<int>(text.size()), text.data());
		return Status::Ok();
	}
	std::string key;
	if (Status st = upper_key(text.substr(0, cut), &key); !st.ok())
		return st;
	try {
		return batch.add(with_nul(key), with_nul(std::string(text)));
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

}  // namespace

Status load_lines(KORABDB *file, const char *path, const char *separators, dbcache::TextReads *reads,
                  LineKind kind, KeptLines *kept) {
	LineFile lines;
	Status st = reads != nullptr ? lines.open(*reads, path) : lines.open(path);
	if (!st.ok())
		return st;
	dbcache::SortedBatch batch(file);
	if (kept != nullptr)
		kept->start_file();
	for (size_t number = 1; lines.next(); ++number) {
		if (lines.line()[0] == '#')
			continue;
		if (kept != nullptr) {
			kept->at_line(number);
			st = kept->add_keyed_line(batch, lines.text(), path, separators);
		} else {
			st = add_line(batch, lines.text(), path, separators, kind);
		}
		if (!st.ok())
			return st;
	}
	if (st = lines.finish(); !st.ok()) {
		if (kind == LineKind::kUser)
			KORA_LOG_ERR("Fail to read the end of the file. errno=%d/%s", st.sys_errno(), st.error_text());
		else
			KORA_LOG_ERR("feof failed. errno=%d/%s", st.sys_errno(), st.error_text());
		return st;
	}
	return batch.store();
}

}  // namespace kora::account
