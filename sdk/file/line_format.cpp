// line_format.cpp - writes one key and value line with a caller's line format and
// checks writer input against line breaks and unusable formats.
#include "file/line_format.hpp"

#include <cstring>

#include "kora/error.h"

namespace kora::file {

bool takes_two_texts(const char *format) noexcept {
	if (format == nullptr)
		return false;
	int texts = 0;
	for (const char *p = std::strchr(format, '%'); p != nullptr; p = std::strchr(p, '%')) {
		if (p[1] == '%') {
			p += 2;
			continue;
		}
		if (p[1] != 's')
			return false;
		++texts;
		p += 2;
	}
	return texts == 2;
}

bool has_line_break(const char *text) noexcept {
	return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

int write_pair(FILE *out, const char *format, const char *key, const char *value) noexcept {
	if (format == nullptr)
		format = kDefaultLineFormat;
	if (!takes_two_texts(format))
		return KLIB_ERR_BAD_PARAMETER;
	// The format is the caller's; takes_two_texts() made sure it reads two texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	int written = std::fprintf(out, format, key, value);
#pragma GCC diagnostic pop
	return written < 0 ? KLIB_ERR_WRITE : 0;
}

}  // namespace kora::file
