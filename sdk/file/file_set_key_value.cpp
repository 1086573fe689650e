// file_set_key_value.cpp - KLIBFileSetKeyValue: sets one key of a settings file
// through the safe rewrite, or creates the file holding that one line. The file is
// read whole into memory, its key lines found in one pass over the line starts,
// and the new file written with one writev of the parts around them.
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"

namespace {

using kora::Status;
using kora::file::SafeRewrite;

// The key text as a key line holds it: after any leading "=", up to its next "="
// (blanks and quotes kept); without "=", the line's text before its LF.
std::string raw_key_of(std::string_view line) {
	std::string_view text = line.substr(0, line.find('\n'));
	size_t start = text.find_first_not_of('=');
	if (start == std::string_view::npos)
		return std::string();
	size_t eq = text.find('=', start);
	return std::string(text.substr(start, eq == std::string_view::npos ? std::string_view::npos : eq - start));
}

// Puts the new text together without copying the file: the text before the first
// key line, the new line, and the text after it with every later key line left
// out; or, without a key line, the whole text, an LF when its last line has none,
// and the new line (built with the caller's key). Written with writev.
Status rewrite(SafeRewrite &rw, std::string_view text, const char *key, const char *value,
               const char *format) {
	const std::vector<kora::file::LineSpan> lines = kora::file::find_key_lines(text, key);
	std::string line;
	const std::string line_key = lines.empty() ? std::string(key)
	                                           : raw_key_of(text.substr(lines[0].begin, lines[0].end - lines[0].begin));
	if (Status st = kora::file::format_pair(format, line_key.c_str(), value, &line); !st.ok())
		return st;
	std::vector<struct iovec> parts;
	auto add = [&parts](const char *data, size_t size) {
		if (size > 0)
			parts.push_back({const_cast<char *>(data), size});
	};
	if (lines.empty()) {
		add(text.data(), text.size());
		if (!text.empty() && text.back() != '\n')
			add("\n", 1);
		add(line.data(), line.size());
	} else {
		add(text.data(), lines[0].begin);
		add(line.data(), line.size());
		for (size_t i = 0; i < lines.size(); ++i) {
			const size_t next = i + 1 < lines.size() ? lines[i + 1].begin : text.size();
			add(text.data() + lines[i].end, next - lines[i].end);  // a later key line goes
		}
	}
	Status st = rw.put_parts(parts.data(), static_cast<int>(parts.size()));
	return st.ok() ? rw.commit() : st;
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
		kora::file::FileText text;
		Status st = rw.begin_whole(path, &text, KLIB_ERR_WRITE);
		if (st.ok())
			return rewrite(rw, text.view(), key, value, format);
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
