// file_get_key_value.cpp - KLIBFileGetKeyValue: the value of one key of a settings
// file, into a caller's buffer, with a size query (NULL buffer, size 0).
#include <cstring>

#include "core/export.hpp"
#include "file/file_internal.hpp"

namespace kora::file {

namespace {

// One key line of the key, as the reader sees it: whether it has a value and,
// when so, the trimmed value (pointing into the line buffer).
struct KeyLine {
	bool matches = false;
	const char *value = nullptr;
};

KeyLine read_key_line(char *line, const char *key) noexcept {
	KeyLine out;
	const char *line_key = nullptr;
	const char *value = nullptr;
	if (!parse_key_line(line, &line_key, &value) || std::strcmp(line_key, key) != 0)
		return out;
	out.matches = true;
	out.value = value;
	return out;
}

// The value's length + 1 in *result (0: absent), copied when it fits `size`;
// *holds_nul: whether the line it came from holds a NUL byte.
Status read_value(const char *path, const char *key, char *buf, int size, int flags,
                  long *result, bool *holds_nul) noexcept {
	UniqueFile in;
	if (Status st = open_for_reading(path, in); !st.ok())
		return st;
	LineReader line;
	size_t key_len = std::strlen(key);
	while (line.next(in.get())) {
		if (!may_hold_key(line.data(), line.size(), key, key_len))
			continue;
		// Looked at before the parse, which puts NULs into the line itself.
		const bool nul = std::memchr(line.data(), '\0', line.text_size()) != nullptr;
		KeyLine found = read_key_line(line.data(), key);
		if (!found.matches)
			continue;
		*holds_nul = nul;
		if (found.value != nullptr) {
			long need = static_cast<long>(std::strlen(found.value)) + 1;
			*result = need;
			if (buf != nullptr && need <= size)
				std::memcpy(buf, found.value, static_cast<size_t>(need));
		}
		if ((flags & OP_FIND_LAST) == 0)
			return Status::Ok();
	}
	// A read that fails is a failure, never an absent key.
	return line.status(in.get(), KLIB_ERR_READ, path);
}

}  // namespace

Status get_key_value(const char *path, const char *key, char *buf, int size, int flags,
                     int *result) noexcept {
	bool holds_nul = false;
	return get_key_value(path, key, buf, size, flags, result, &holds_nul);
}

Status get_key_value(const char *path, const char *key, char *buf, int size, int flags, int *result,
                     bool *holds_nul) noexcept {
	long found = 0;
	*result = 0;
	*holds_nul = false;
	if (Status st = read_value(path, key, buf, size, flags, &found, holds_nul); !st.ok())
		return st;
	if (buf != nullptr && found > size)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	*result = static_cast<int>(found);
	return Status::Ok();
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileGetKeyValue(const char *szFile, const char *szKey,
                                               char *szBuf, int cbBuf, int flags) {
	using kora::Status;
	if (szFile == nullptr || szKey == nullptr || flags < 0 ||
	    (szBuf == nullptr && cbBuf != 0))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int result = 0;
	if (Status st = kora::file::get_key_value(szFile, szKey, szBuf, cbBuf, flags, &result);
	    !st.ok())
		return KORA_FAIL(st);
	if (result == 0) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	return result;
}
