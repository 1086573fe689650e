// sfdisk_listing.cpp - takes one partition's sfdisk listing line apart. A capacity
// decides whether the package is accepted, so a line that does not read whole is
// refused, never guessed at.
#include "analysis/sfdisk_listing.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace kora::updater {

namespace {

// The next field of `*at`: a run of characters up to a blank, a tab, a newline or
// the end; false when none is left.
bool next_field(const char **at, std::string_view *field) {
	const char *p = *at + strspn(*at, " \t");
	size_t len = strcspn(p, " \t\n");
	if (len == 0)
		return false;
	*field = std::string_view(p, len);
	*at = p + len;
	return true;
}

// A whole field as an unsigned number in `base`, at most `max`.
bool field_number(std::string_view field, int base, uint64_t max, uint64_t *value) {
	std::string text(field);
	const char *digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
	if (text.find_first_not_of(digits) != std::string::npos)
		return false;
	errno = 0;
	unsigned long long v = strtoull(text.c_str(), nullptr, base);
	if (errno != 0 || v > max)
		return false;
	*value = v;
	return true;
}

}  // namespace

bool parse_sfdisk_line(const char *line, SfdiskPartition *part) {
	std::string_view device, field[4];
	const char *at = line;
	if (!next_field(&at, &device))
		return false;
	const char *after_device = at;
	std::string_view flag;
	if (!next_field(&at, &flag) || flag != "*")
		at = after_device;  // no boot flag: the next field is the start
	for (std::string_view &f : field)
		if (!next_field(&at, &f))
			return false;
	SfdiskPartition read;
	if (!(*at == ' ' || *at == '\t') || !field_number(field[0], 10, UINT_MAX, &read.start) ||
	    !field_number(field[2], 10, INT64_MAX, &read.sectors) || !field_number(field[3], 16, UINT_MAX, &read.type))
		return false;
	*part = read;
	return true;
}

}  // namespace kora::updater
