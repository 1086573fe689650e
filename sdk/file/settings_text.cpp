// settings_text.cpp - the line tests of the settings text format, shared by the
// readers and the writers (see file_internal.hpp).
#include <cstring>

#include "file/file_internal.hpp"
#include "kora/str.h"

namespace kora::file {

namespace {

// The blanks that trimming removes from keys and values.
bool is_trimmed_blank(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

char *split_key_line(char *line, char **value) noexcept {
	while (*line == '=')
		++line;
	char *eq = std::strchr(line, '=');
	if (eq != nullptr) {
		*eq = '\0';
		*value = eq + 1;
	} else {
		*value = nullptr;
	}
	return line;
}

bool trim_in_place(char *text) noexcept { return KLIBStrTrimSpace(text, nullptr) >= 0; }

int key_line_matches(char *copy, const char *key) noexcept {
	if (is_comment(copy))
		return 0;
	char *value = nullptr;
	char *line_key = split_key_line(copy, &value);
	if (!trim_in_place(line_key))
		return 0;
	return std::strcmp(line_key, key) == 0 ? 1 : 0;
}

bool parse_key_line(char *line, const char **key, const char **value) noexcept {
	*key = nullptr;
	*value = nullptr;
	if (is_comment(line))
		return false;
	char *text = nullptr;
	char *line_key = split_key_line(line, &text);
	if (!trim_in_place(line_key))
		return false;
	*key = line_key;
	if (text == nullptr)
		return true;
	// The value is the text after "=" up to the line's end; nothing there (a CRLF
	// line end counts as the end, as in an LF file) means no value.
	size_t len = text_size_without_line_end(text, std::strlen(text));
	if (len == 0)
		return true;
	text[len] = '\0';
	if (trim_in_place(text))
		*value = text;
	return true;
}

bool key_is_writable(const char *key) noexcept {
	size_t len = std::strlen(key);
	if (len == 0 || is_comment(key) || std::strchr(key, '=') != nullptr)
		return false;
	if (is_trimmed_blank(key[0]) || is_trimmed_blank(key[len - 1]))
		return false;
	return !(len >= 2 && key[0] == '"' && key[len - 1] == '"');
}

size_t text_size_without_line_end(const char *line, size_t size) noexcept {
	const void *lf = std::memchr(line, '\n', size);
	size_t text = lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - line) : size;
	if (text > 0 && line[text - 1] == '\r')
		--text;
	return text;
}

bool is_header_of(const char *line, size_t size, const char *name) noexcept {
	int len = static_cast<int>(size);
	return is_section(line, len) && KLIBFileMatchSection(line, len, name) == 1;
}

}  // namespace kora::file
