// line_check.cpp - the tests the section writers make on their input and on the
// lines they read: no key or value may carry a line break into a settings file, a
// line format must read exactly two texts, and a section header is recognised as
// the section reader recognises it.
#include "file/line_format.hpp"
#include "file/lines_internal.hpp"
#include "file/pair_format.hpp"

namespace kora::file_lines {

bool hash_has_line_break(const KLIBSZHASH *hash) noexcept {
	if (hash == nullptr)
		return false;
	for (int i = 0; i < hash->nSlot; ++i) {
		const KLIBSZHASHSLOT &slot = hash->rgSlot[i];
		if (slot.szKey == nullptr)
			continue;  // never used or deleted: never written
		if (kora::file::has_line_break(slot.szKey) || kora::file::has_line_break(slot.szValue))
			return true;
	}
	return false;
}

bool is_usable_format(const char *format) noexcept {
	return format == nullptr ||
	       (kora::file::takes_two_texts(format) && KLIBIFileIsPairFormat(format) == 1);
}

bool is_header_of(const kora::file::LineReader &line, const char *name) noexcept {
	int len = static_cast<int>(line.size());
	return KLIBFileIsSection(line.data(), len) == 1 &&
	       KLIBFileMatchSection(line.data(), len, name) == 1;
}

}  // namespace kora::file_lines
