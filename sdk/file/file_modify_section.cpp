// file_modify_section.cpp - KLIBFileModifySection: rewrites, renames or deletes a
// bracketed section of a settings file in one safe rewrite, keeping its place in
// the file and the comment lines of its old body.
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"

namespace {

using kora::Status;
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
Status copy_editing(SafeRewrite &rw, SectionEdit &edit) {
	LineReader line;
	bool inside = false;
	while (line.next(rw.in())) {
		if (kora::file::is_header_of(line.data(), line.size(), edit.section)) {
			if (edit.write) {
				Status st = kora::hash::write_section(rw.out(), edit.name, edit.hash, edit.format);
				if (!st.ok())
					return st;
			}
			edit.found = true;
			inside = true;
			continue;
		}
		if (kora::file::ends_section_body(line.data()))
			inside = false;
		else if (inside && !kora::file::is_comment(line.data()))
			continue;
		if (Status st = rw.put(line.data(), line.size()); !st.ok())
			return st;
	}
	return line.status(rw.in(), KLIB_ERR_READ, rw.path());
}

Status rewrite_editing(const char *path, SectionEdit &edit) {
	SafeRewrite rw;
	if (Status st = rw.begin(path); !st.ok())
		return st;
	if (Status st = copy_editing(rw, edit); !st.ok() || !edit.found)
		return st;  // not found: the rewrite is abandoned, the file stays untouched
	return rw.commit();
}

}  // namespace

namespace kora::file {

Status modify_section(const char *path, const char *section, const char *new_name,
                      const KLIBSZHASH *hash, bool write, const char *format, bool *found) {
	*found = false;
	if (kora::has_line_break(section) ||
	    (write && (kora::has_line_break(new_name) || kora::hash::has_line_break(hash) ||
	               !kora::is_usable_pair_format(format))))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	SectionEdit edit{section, new_name != nullptr ? new_name : section, hash, format, write};
	Status st = rewrite_editing(path, edit);
	*found = edit.found;
	return st;
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileModifySection(const char *szFile, const char *szSection,
                                                 const char *szNewName, PKLIBSZHASH pHash,
                                                 int flags, const char *szFormat) {
	if (szFile == nullptr || szSection == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	bool found = false;
	if (Status st = kora::guarded([&] {
		    return kora::file::modify_section(szFile, szSection, szNewName, pHash, (flags & 1) != 0,
		                                      szFormat, &found);
	    });
	    !st.ok())
		return KORA_FAIL(st);
	if (!found) {
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	}
	return 1;
}
