// settings_text.cpp - the shared line tests of the settings text format.
#include "file/settings_text.hpp"

#include <cstring>

#include "kora/str.h"

namespace kora::file {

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

}  // namespace kora::file
