// text_words.cpp - words and numbers of the device server's text forms.
#include "text_words.hpp"

#include <cerrno>
#include <cstdlib>

namespace kora::devices {

std::vector<std::string> split_words(const std::string &line) {
	std::vector<std::string> words;
	std::string word;
	bool in_word = false;
	bool quoted = false;
	for (char c : line) {
		if (c == '"') {
			quoted = !quoted;
			in_word = true;
		} else if (!quoted && c == '#') {
			break;
		} else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
			if (in_word)
				words.push_back(word);
			word.clear();
			in_word = false;
		} else {
			word += c;
			in_word = true;
		}
	}
	if (in_word)
		words.push_back(word);
	return words;
}

bool parse_number(const std::string &word, uint64_t *value) {
	// strtoull would skip blanks and take a sign: " -0x10000" is no number here.
	if (word.empty() || word[0] < '0' || word[0] > '9')
		return false;
	char *end = nullptr;
	errno = 0;
	unsigned long long v = strtoull(word.c_str(), &end, 0);
	if (errno != 0 || *end != '\0')
		return false;
	*value = v;
	return true;
}

}  // namespace kora::devices
