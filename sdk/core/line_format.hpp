// line_format.hpp - the one rule for the line formats of settings files, shared by
// the key, line and section writers and by the hash's section writer.
//
// A line format is a printf format that receives a key and then a value, both as
// text ("%s=%s\n", "%s=\"%s\"\n", "\t%s=\"%s\"\n" ...). Two checks apply:
//   - takes_two_texts(): printf may be handed it with exactly two strings. Every
//     conversion must be a text conversion ("%s", with an optional "-" flag, width
//     and precision digits: "%-10s", "%.8s") and there must be exactly two of them;
//     "%%" is allowed. Anything else ("%d", "%n", "%*s", a third "%s") would make
//     printf read or write through arguments that do not exist. Every writer
//     refuses such a format.
//   - KLIBIFileIsPairFormat(): the pair shape the section writers ask for in
//     addition: "%s", later "=", later "%s" again, later a newline.
#pragma once

#include <cstdio>

#include "core/export.hpp"
#include "core/status.hpp"

namespace kora {

// The format used when a writer is given NULL.
inline constexpr const char *kDefaultLineFormat = "%s=%s\n";

// True when `format` reads exactly two texts and nothing else (see above). NULL is
// not a format: false.
bool takes_two_texts(const char *format) noexcept;

// True when `text` holds an LF or a CR, which would split or add lines in a
// settings file. NULL holds none.
bool has_line_break(const char *text) noexcept;

// True when `format` may be handed to a section writer: NULL (the default), or a
// format that takes two texts and has the pair shape (KLIBIFileIsPairFormat).
bool is_usable_pair_format(const char *format) noexcept;

// Writes `key` and `value` with `format` (NULL: the default) to `out`.
// KLIB_ERR_BAD_PARAMETER for a format that does not take two texts, KLIB_ERR_WRITE
// (with errno) when the stream refuses the text.
KORA_INTERNAL Status write_pair(FILE *out, const char *format, const char *key,
                                const char *value) noexcept;

}  // namespace kora

// 1 when szFormat is NULL or holds "%s", then "=", then "%s", then a newline, in
// that order; else 0.
int KLIBIFileIsPairFormat(const char *szFormat) noexcept;
