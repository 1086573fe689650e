// shell_quote.cpp - quoting data for shell command lines.
#include "core/shell_quote.hpp"

namespace kora {

bool is_plain_shell_word(std::string_view word) noexcept {
	if (word.empty())
		return false;
	for (char c : word) {
		bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		             c == '/' || c == '.' || c == '_' || c == '-' || c == '@' || c == '+' ||
		             c == ',' || c == ':' || c == '%' || c == '=';
		if (!plain)
			return false;
	}
	return true;
}

std::string shell_word(std::string_view word) {
	if (is_plain_shell_word(word))
		return std::string(word);
	std::string quoted = "'";
	for (char c : word) {
		if (c == '\'')
			quoted += "'\\''";
		else
			quoted += c;
	}
	quoted += '\'';
	return quoted;
}

}  // namespace kora
