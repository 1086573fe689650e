// mail_template.cpp - the section of one mail in a template file: found by its tag,
// copied line by line with the line ends made plain.
#include "mail/mail_template.hpp"

#include <cstring>

#include "file/file_internal.hpp"

namespace kora::mail {

namespace {

// A line that may open or close a section: more than 2 bytes, "[" first.
bool is_bracket_line(const char *line, size_t size) noexcept {
	return size > 2 && line[0] == '[';
}

// True when the bracket line names `tag`: its text between "[" and the last "]".
bool names_tag(const char *line, size_t size, const char *tag) noexcept {
	const char *close = static_cast<const char *>(memrchr(line, ']', size));
	if (close == nullptr)
		return false;
	const size_t len = static_cast<size_t>(close - line) - 1;
	return len == std::strlen(tag) && std::memcmp(line + 1, tag, len) == 0;
}

}  // namespace

size_t trimmed_tail_size(const char *line, size_t size) noexcept {
	while (size > 0 && std::strchr("\t \r\n", line[size - 1]) != nullptr && line[size - 1] != '\0')
		--size;
	return size;
}

Status read_section(FILE *in, const char *path, const char *tag, std::string *text,
                    bool *found) {
	*found = false;
	text->clear();
	file::LineReader line;
	while (line.next(in)) {
		const char *data = line.data();
		const size_t size = line.size();
		if (!*found) {
			*found = is_bracket_line(data, size) && names_tag(data, size, tag);
			continue;
		}
		if (is_bracket_line(data, size))
			return Status::Ok();
		text->append(data, trimmed_tail_size(data, size));
		text->push_back('\n');
	}
	return line.status(in, KLIB_ERR_READ, path);
}

}  // namespace kora::mail
