// mail_template.cpp - fuzzes the mail template's section reader: the input's first
// line is the tag, the rest the template. What is copied is lines of the input, in
// order, each cut of its trailing blanks and ended with one LF; no line that opens
// or closes a section is copied; nothing is copied when the section is not there.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "mail/mail_template.hpp"

using kora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string input(reinterpret_cast<const char *>(data), size);
	const size_t eol = input.find('\n');
	if (eol == std::string::npos)
		return 0;
	const std::string tag = kora::fuzz::as_text(data, eol);
	std::string templ = input.substr(eol + 1);
	if (templ.empty())
		return 0;
	FILE *in = ::fmemopen(templ.data(), templ.size(), "r");
	if (in == nullptr)
		return 0;
	std::string text;
	bool found = false;
	kora::Status st = kora::mail::read_section(in, "fuzz", tag.c_str(), &text, &found);
	std::fclose(in);
	check(st.ok(), "a memory stream reads");
	check(found || text.empty(), "nothing copied without the section");
	check(text.empty() || text.back() == '\n', "the copy ends with a LF");
	size_t at = 0;
	size_t start = 0;
	while (start < text.size()) {
		const size_t end = text.find('\n', start);
		const std::string line = text.substr(start, end - start);
		start = end + 1;
		if (!line.empty()) {
			check(std::strchr("\t \r", line.back()) == nullptr || line.back() == '\0',
			      "no trailing blank");
			// A section line is more than 2 bytes, its LF counted: "[x" may end the
			// input without one and is copied.
			check(line[0] != '[' || line.size() <= 2, "no section line copied");
		}
		const size_t hit = templ.find(line, at);
		check(hit != std::string::npos, "each line is the input's, in order");
		at = hit + line.size();
	}
	return 0;
}
