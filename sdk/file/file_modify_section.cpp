// file_modify_section.cpp - KLIBFileModifySection: rewrites, renames or deletes a
// bracketed section of a settings file in one safe rewrite, keeping its place in
// the file and the comment lines of its old body.
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/lines_internal.hpp"

namespace {

using kora::file::LineReader;
using kora::file::SafeRewrite;

// One section change: which section, and what takes its place.
struct SectionEdit {
	const char *section;     // the section to change
	const char *name;        // the name written in its header (new or old)
	const KLIBSZHASH *hash;  // the pairs written, or NULL for none
	const char *format;      // the pairs' line format, NULL for "%s=%s\n"
	bool write;              // false: the section is deleted
	bool found = false;      // set when a header of the section was met
};

// Copies the file into the rewrite with the section changed. A header of the
// section is replaced by the new section (or by nothing); the body's pairs and
// blank lines go, its comments stay. The body ends at the next line starting with
// "[", well-formed header or not, exactly where the section reader ends it, so no
// line that the reader sees outside the section is ever dropped.
// 0, or -1 (0x0A00, 0x0B00 or the hash writer's code).
int copy_editing(SafeRewrite &rw, SectionEdit &edit) {
	LineReader line;
	bool inside = false;
	while (line.next(rw.in())) {
		if (kora::file_lines::is_header_of(line, edit.section)) {
			if (edit.write && KLIBSzHashHash2File(rw.out(), edit.name, edit.hash, edit.format) != 0)
				return -1;  // the hash writer's code stands
			edit.found = true;
			inside = true;
			continue;
		}
		if (kora::file_lines::ends_section_body(line))
			inside = false;
		else if (inside && !kora::file_lines::is_comment(line))
			continue;
		if (rw.put(line.data(), line.size()) != 0) {
			KORA_SET_ERROR(KLIB_ERR_WRITE);
			return -1;
		}
	}
	if (line.failed(rw.in())) {
		KORA_SET_ERROR(KLIB_ERR_READ);
		return -1;
	}
	return 0;
}

int modify_section(const char *path, SectionEdit &edit) {
	SafeRewrite rw;
	if (int code = rw.begin(path); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	if (copy_editing(rw, edit) != 0)
		return -1;
	if (!edit.found) {
		KORA_SET_ERROR(KLIB_ERR_NOT_FOUND);
		return 0;  // the rewrite is abandoned: the file stays untouched
	}
	if (int code = rw.commit(); code != 0) {
		KORA_SET_ERROR(code);
		return -1;
	}
	return 1;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileModifySection(const char *szFile, const char *szSection,
                                                 const char *szNewName, PKLIBSZHASH pHash,
                                                 int flags, const char *szFormat) {
	bool write = (flags & 1) != 0;
	if (szFile == nullptr || szSection == nullptr || kora::file::has_line_break(szSection) ||
	    (write && (kora::file::has_line_break(szNewName) ||
	               kora::file_lines::hash_has_line_break(pHash) ||
	               !kora::file_lines::is_usable_format(szFormat)))) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	SectionEdit edit{szSection, szNewName != nullptr ? szNewName : szSection, pHash, szFormat,
	                 write};
	return kora::c_boundary(-1, [&] { return modify_section(szFile, edit); });
}
