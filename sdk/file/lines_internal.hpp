// lines_internal.hpp - the pieces shared by the line and section writers
// (KLIBFileAddLine, KLIBFileSetLine, ErrKLIBFileAddSection, KLIBFileModifySection):
// refusing text that would break a line in two, recognising section headers as the
// section reader does, finding the line a pattern names, opening a file or creating
// it with its first line, and appending to a file in place without leaving half of
// the text behind on a failure.
#pragma once

#include <cstdio>
#include <string>

#include "core/fd.hpp"
#include "file/safe_rewrite.hpp"
#include "kora/file.h"
#include "kora/hash.h"

namespace kora::file_lines {

// True when a key or a value of a live pair of the table holds an LF or a CR.
// A NULL table holds none.
bool hash_has_line_break(const KLIBSZHASH *hash) noexcept;

// True when `format` may be handed to the hash writer: NULL (the default) or a
// valid pair format ("%s", "=", "%s", newline) that reads exactly two texts and
// nothing else (no %d, %n ...: printf would read arguments that do not exist).
bool is_usable_format(const char *format) noexcept;

// A comment line: first byte "#" or ";".
inline bool is_comment(const kora::file::LineReader &line) noexcept {
	return line.size() > 0 && (line.data()[0] == '#' || line.data()[0] == ';');
}

// A line that the section reader takes as the end of a section body: any line whose
// first byte is "[", a well-formed header or not.
inline bool ends_section_body(const kora::file::LineReader &line) noexcept {
	return line.size() > 0 && line.data()[0] == '[';
}

// True when the line is the header of section `name` (KLIBFileIsSection and
// KLIBFileMatchSection on the whole line, its LF included).
bool is_header_of(const kora::file::LineReader &line, const char *name) noexcept;

// Finds the line that a line writer works on: numbering lines from 1, the first
// line that KLIBFileLineMatch accepts with `flags` (the last one with
// OP_FIND_LAST). Reads `in` from where it stands to its end.
// Returns the line number, 0 when no line matches (no code set), or -1 with 0x0A00
// on a read error.
long find_target_line(FILE *in, const char *pattern, int flags) noexcept;

// Opens `path` with `oflags` (O_RDONLY or O_RDWR) into `fd` and refuses a
// directory; when the file is missing, creates it holding `text` instead.
// Returns 0 opened, 1 created (fd stays empty), -1 on failure with 0x0900 (cannot
// open or create, a directory), 0x2700 (fstat) or 0x0B00 (the new file could not
// be written, synced or closed: it is removed again).
int open_or_create(const char *path, int oflags, const std::string &text,
                   kora::UniqueFd &fd) noexcept;

// Appends `text` in place at the end of the open file `fd`, syncs it and closes
// `fd` (always, also on failure). When the write or the sync fails, the file is
// cut back to its old length, so no half of the text stays in it.
// Returns 0, or -1 with 0x0B00.
int append_and_close(kora::UniqueFd fd, const std::string &text) noexcept;

}  // namespace kora::file_lines
