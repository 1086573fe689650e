// line_format.hpp - writing one key and value line with a caller's line format, and
// the checks on writer input that keep a settings file's line structure intact.
#pragma once

#include <cstdio>

namespace kora::file {

// The format used when a writer is given NULL.
inline constexpr const char *kDefaultLineFormat = "%s=%s\n";

// True when `format` takes exactly two texts ("%s" twice; "%%" allowed, no other
// conversion). Anything else would make printf read arguments that do not exist.
bool takes_two_texts(const char *format) noexcept;

// True when `text` holds an LF or a CR, which would split or add lines in a
// settings file. NULL holds none.
bool has_line_break(const char *text) noexcept;

// Writes `key` and `value` with `format` (NULL: the default) to `out`.
// 0, KLIB_ERR_BAD_PARAMETER (format not taking two texts) or KLIB_ERR_WRITE.
int write_pair(FILE *out, const char *format, const char *key, const char *value) noexcept;

}  // namespace kora::file
