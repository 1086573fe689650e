// file_set_key_value.cpp - KLIBFileSetKeyValue: sets one key of a settings file
// through the safe rewrite, or creates the file holding that one line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/safe_rewrite.hpp"
#include "file/settings_text.hpp"
#include "kora/file.h"

namespace {

// Creates the missing file holding the one line. 0, or the code; a file this call
// created and could not fill is removed again, so a failure leaves no trace. -1 when
// the file appeared meanwhile (the caller rewrites it instead).
int create_with_line(const char *path, const char *key, const char *value,
                     const char *format) {
	kora::UniqueFd fd(kora::robust_open(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
	if (!fd)
		return errno == EEXIST ? -1 : KLIB_ERR_OPEN;
	kora::UniqueFile out(::fdopen(fd.get(), "w"));
	if (!out) {
		::unlink(path);
		return KLIB_ERR_OPEN;
	}
	fd.release();
	int code = kora::file::write_pair(out.get(), format, key, value);
	if (code == 0 && (std::fflush(out.get()) != 0 || ::fsync(fileno(out.get())) != 0))
		code = KLIB_ERR_WRITE;
	if (out.close() != 0 && code == 0)
		code = KLIB_ERR_WRITE;
	if (code != 0)
		::unlink(path);
	return code;
}

// The key text as a key line holds it: after any leading "=", up to its next "="
// (blanks and quotes kept); without "=", the line's text before its LF.
std::string raw_key_of(const kora::file::LineReader &line) {
	std::string text(line.data(), line.text_size());
	size_t start = text.find_first_not_of('=');
	if (start == std::string::npos)
		return std::string();
	size_t eq = text.find('=', start);
	return text.substr(start, eq == std::string::npos ? std::string::npos : eq - start);
}

// Copies the file, replacing the first key line and dropping the later ones.
int rewrite(kora::file::SafeRewrite &rw, const char *key, const char *value,
            const char *format) {
	kora::file::LineReader line;
	std::string copy;
	bool replaced = false;
	size_t key_len = std::strlen(key);
	while (line.next(rw.in())) {
		bool matches = false;
		if (kora::file::may_hold_key(line.data(), line.size(), key, key_len)) {
			copy.assign(line.data(), line.size());
			matches = kora::file::key_line_matches(copy.data(), key);
		}
		if (!matches) {
			if (int code = rw.put(line.data(), line.size()); code != 0)
				return code;
			continue;
		}
		if (replaced)
			continue;  // a later key line of the key goes
		replaced = true;
		if (int code = rw.put_pair(format, raw_key_of(line).c_str(), value); code != 0)
			return code;
	}
	if (line.failed(rw.in()))
		return KLIB_ERR_WRITE;
	if (!replaced) {
		if (int code = rw.start_line(); code != 0)
			return code;
		if (int code = rw.put_pair(format, key, value); code != 0)
			return code;
	}
	return rw.commit();
}

int set_key_value(const char *path, const char *key, const char *value, const char *format) {
	for (int attempt = 0; attempt < 2; ++attempt) {
		kora::file::SafeRewrite rw;
		int code = rw.begin(path);
		if (code == KLIB_ERR_OPEN && errno == ENOENT && rw.in() == nullptr) {
			code = create_with_line(path, key, value, format);
			if (code < 0)
				continue;  // created by another process meanwhile: rewrite it
			return code;
		}
		return code != 0 ? code : rewrite(rw, key, value, format);
	}
	return KLIB_ERR_OPEN;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileSetKeyValue(const char *szFile, const char *szKey,
                                               const char *szValue, const char *szFormat) {
	if (szFile == nullptr || szKey == nullptr || szValue == nullptr ||
	    kora::file::has_line_break(szKey) || kora::file::has_line_break(szValue) ||
	    (szFormat != nullptr && !kora::file::takes_two_texts(szFormat))) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	int code = kora::c_boundary(KLIB_ERR_OUT_OF_MEMORY,
	                            [&] { return set_key_value(szFile, szKey, szValue, szFormat); });
	if (code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return 1;
}
