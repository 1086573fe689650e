// mail_template.hpp - the template file's section reader, apart from the files so
// that any text can be fed to it (the mail area and its fuzz target).
#pragma once

#include <cstdio>
#include <string>

#include "core/status.hpp"

namespace kora::mail {

// Reads `in` (the template at `path`) line by line and gives in *text the lines of
// section `tag`, each without its trailing TABs, spaces, CRs and LFs and followed by
// one LF. A section starts at a line of more than 2 bytes that begins with "[" and
// holds a "]", its text between the "[" and the last "]" equal to `tag` (case
// counts); it ends at the next line of more than 2 bytes beginning with "[". The
// first such section counts. *found tells whether it was there. KLIB_ERR_READ when
// reading stops on an error (logged with `path`).
Status read_section(FILE *in, const char *path, const char *tag, std::string *text,
                    bool *found);

// The length of `line` (`size` bytes) without its trailing TABs, spaces, CRs and LFs.
size_t trimmed_tail_size(const char *line, size_t size) noexcept;

}  // namespace kora::mail
