// sfdisk_listing.cpp - fuzzes the reader of a partition's sfdisk listing line, given
// the line as the analysis reads it from the pipe (fgets into its 64-byte buffer).
// A line read holds the numbers it gave, each field whole and within its bounds, as
// an independent split of the line at blanks and tabs finds them; a refused line
// leaves the result untouched.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "analysis/sfdisk_listing.h"
#include "fuzz_support.hpp"

using kora::fuzz::check;
using kora::updater::SfdiskPartition;

namespace {

// The line fgets leaves in the buffer: up to and with the first LF, at most 63
// characters of the text before its first NUL.
std::string first_line(const uint8_t *data, size_t size) {
	std::string text = kora::fuzz::as_text(data, size);
	size_t lf = text.find('\n');
	if (lf != std::string::npos)
		text.resize(lf + 1);
	if (text.size() > kora::updater::kSfdiskLineSize - 1)
		text.resize(kora::updater::kSfdiskLineSize - 1);
	return text;
}

std::vector<std::string> words(const std::string &line) {
	std::vector<std::string> out;
	size_t at = 0;
	while ((at = line.find_first_not_of(" \t\n", at)) != std::string::npos) {
		size_t end = line.find_first_of(" \t\n", at);
		out.push_back(line.substr(at, end - at));
		if (end == std::string::npos)
			break;
		at = end;
	}
	return out;
}

// The field's number when it is all digits of `base`, without overflow past `max`.
bool number(const std::string &field, unsigned base, uint64_t max, uint64_t *value) {
	uint64_t v = 0;
	for (char c : field) {
		unsigned digit;
		if (c >= '0' && c <= '9')
			digit = static_cast<unsigned>(c - '0');
		else if (base == 16 && c >= 'a' && c <= 'f')
			digit = static_cast<unsigned>(c - 'a' + 10);
		else if (base == 16 && c >= 'A' && c <= 'F')
			digit = static_cast<unsigned>(c - 'A' + 10);
		else
			return false;
		if (v > (max - digit) / base)
			return false;
		v = v * base + digit;
	}
	*value = v;
	return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string line = first_line(data, size);
	SfdiskPartition part;
	part.start = part.sectors = part.type = 7;
	bool read = kora::updater::parse_sfdisk_line(line.c_str(), &part);
	if (!read) {
		check(part.start == 7 && part.sectors == 7 && part.type == 7, "a refused line leaves the result");
		return 0;
	}
	std::vector<std::string> w = words(line);
	size_t first = w.size() > 1 && w[1] == "*" ? 2 : 1;
	check(w.size() >= first + 4, "a line read has its device and four numbers");
	uint64_t start = 0, sectors = 0, type = 0;
	check(number(w[first], 10, UINT_MAX, &start) && start == part.start, "the start is the field's number");
	check(number(w[first + 2], 10, INT64_MAX, &sectors) && sectors == part.sectors,
	      "the size is the field's number");
	check(number(w[first + 3], 16, UINT_MAX, &type) && type == part.type, "the type is the field's number");
	return 0;
}
