// file_section_match.cpp - KLIBFileIsSection and KLIBFileMatchSection: is a line a
// section header, and is it the header of a given section?
#include <cstring>

#include "core/export.hpp"
#include "file/file_internal.hpp"

namespace kora::file {

bool is_section(const char *line, int size) noexcept {
	if (size <= 0 || line[0] != '[')
		return false;
	// The last byte that is not white space must be "]"; reaching the "[" is no header.
	for (int i = size - 1; i > 0; --i) {
		if (!is_c_space(line[i]))
			return line[i] == ']';
	}
	return false;
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileIsSection(const char *szLine, int cbLine) {
	return szLine != nullptr && kora::file::is_section(szLine, cbLine) ? 1 : 0;
}

extern "C" KORA_EXPORT int KLIBFileMatchSection(const char *szLine, int cbLine,
                                                const char *szSection) {
	if (szLine == nullptr || szSection == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	size_t name_len = std::strlen(szSection);
	size_t len = cbLine > 0 ? static_cast<size_t>(cbLine) : 0;
	// "[" name "]" must lie within the line's length.
	if (len < name_len + 2 || szLine[0] != '[' ||
	    std::strncmp(szLine + 1, szSection, name_len) != 0 || szLine[name_len + 1] != ']')
		return 0;
	for (size_t i = name_len + 2; i < len; ++i)
		if (!kora::file::is_c_space(szLine[i]))
			return 0;
	return 1;
}
