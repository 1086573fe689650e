// settings_text.hpp - the line tests of the settings text format, shared by the
// readers and the writers: comment lines, the key of a key line, section headers'
// white space.
#pragma once

#include <string.h>

#include <cstddef>

namespace kora::file {

// A comment line has "#" or ";" in column 0.
inline bool is_comment(const char *line) noexcept { return line[0] == '#' || line[0] == ';'; }

// White space of the C locale (SPACE, TAB, LF, VT, FF, CR).
inline bool is_c_space(char c) noexcept {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits a key line in place. Leading "=" are skipped; the key token runs from there
// to the next "=", which is cut to a NUL. Returns the key token (untrimmed) and sets
// *value to the text after that "=" (LF included), or to nullptr without one.
char *split_key_line(char *line, char **value) noexcept;

// Trims `text` in place with the library's trimming (blanks, then one pair of
// enclosing double quotes). False when trimming failed.
bool trim_in_place(char *text) noexcept;

// Quick pre-test: a line that does not hold `key` anywhere cannot be a key line of
// it (the trimmed key is a part of the line), so it needs no copy and no split.
inline bool may_hold_key(const char *line, size_t size, const char *key, size_t key_len) noexcept {
	return key_len == 0 || ::memmem(line, size, key, key_len) != nullptr;
}

// Key comparison of a key line, on a copy the caller owns (it is cut): 1 when `copy`
// is no comment and its trimmed key equals `key`, else 0.
int key_line_matches(char *copy, const char *key) noexcept;

}  // namespace kora::file
