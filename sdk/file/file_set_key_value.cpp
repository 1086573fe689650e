// file_set_key_value.cpp - KLIBFileSetKeyValue: sets one key of a settings file
// through the safe rewrite, or creates the file holding that one line.
#include <cerrno>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"

namespace {

using kora::Status;
using kora::file::LineReader;
using kora::file::SafeRewrite;

// The key text as a key line holds it: after any leading "=", up to its next "="
// (blanks and quotes kept); without "=", the line's text before its LF.
std::string raw_key_of(const LineReader &line) {
	std::string text(line.data(), line.text_size());
	size_t start = text.find_first_not_of('=');
	if (start == std::string::npos)
		return std::string();
	size_t eq = text.find('=', start);
	return text.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
}

// Copies the file, replacing the first key line and dropping the later ones; the
// line is added at the end when the file has none.
Status rewrite(SafeRewrite &rw, const char *key, const char *value, const char *format) {
	LineReader line;
	std::string copy;
	bool replaced = false;
	size_t key_len = std::strlen(key);
	while (line.next(rw.in())) {
		bool matches = false;
		if (kora::file::may_hold_key(line.data(), line.size(), key, key_len)) {
			copy.assign(line.data(), line.size());
			matches = kora::file::key_line_matches(copy.data(), key);
		}
		Status st;
		if (!matches)
			st = rw.put(line.data(), line.size());
		else if (!replaced)
			st = rw.put_pair(format, raw_key_of(line).c_str(), value);
		replaced = replaced || matches;  // a later key line of the key goes
		if (!st.ok())
			return st;
	}
	if (Status st = line.status(rw.in(), KLIB_ERR_WRITE, rw.path()); !st.ok())
		return st;
	if (!replaced) {
		Status st = rw.start_line();
		if (st.ok())
			st = rw.put_pair(format, key, value);
		if (!st.ok())
			return st;
	}
	return rw.commit();
}

// A missing file is created holding the one line, owned by the process with our
// mode (0644, 0600 for a file that holds secrets); it appears whole or not at all.
Status create(const char *path, const char *key, const char *value, const char *format) {
	SafeRewrite rw;
	Status st = rw.begin_missing(path, kora::FileAttributes::process_owned(kora::file::new_file_mode(path)));
	if (st.ok())
		st = rw.put_pair(format, key, value);
	return st.ok() ? rw.commit() : st;
}

}  // namespace

namespace kora::file {

Status set_key_value(const char *path, const char *key, const char *value, const char *format) {
	// Two rounds: a file that another process creates while this one creates it
	// too is rewritten on the second.
	for (int round = 0; round < 2; ++round) {
		SafeRewrite rw;
		Status st = rw.begin(path);
		if (st.ok())
			return rewrite(rw, key, value, format);
		if (st.code() != KLIB_ERR_OPEN || st.sys_errno() != ENOENT)
			return st;
		st = create(path, key, value, format);
		if (st.code() != KLIB_ERR_RENAME || st.sys_errno() != EEXIST)
			return st;
	}
	return Status::Fail(KLIB_ERR_OPEN, EEXIST);
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileSetKeyValue(const char *szFile, const char *szKey,
                                               const char *szValue, const char *szFormat) {
	if (szFile == nullptr || szKey == nullptr || szValue == nullptr ||
	    !kora::file::key_is_writable(szKey) || kora::has_line_break(szKey) ||
	    kora::has_line_break(szValue) ||
	    (szFormat != nullptr && !kora::takes_two_texts(szFormat)))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	Status st = kora::guarded([&] { return kora::file::set_key_value(szFile, szKey, szValue, szFormat); });
	return st.ok() ? 1 : KORA_FAIL(st);
}
