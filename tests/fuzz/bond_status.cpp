// bond_status.cpp - fuzzes the readers of a bond's files as the bonding driver
// keeps them, given the same bytes as each file: the mode file (one of the
// supported modes or none, an empty file refused), the slaves file (the words of
// its first line) and the 802.3ad status file (a partner only when the first
// "Partner Mac Address" line names an address other than all zeros).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/str.h"
#include "net/bond_kernel.hpp"

using kora::fuzz::check;

namespace {

// The file's lines as C strings read them (each up to its LF, cut at a NUL).
std::vector<std::string> lines_of(std::string_view file) {
	std::vector<std::string> lines;
	while (!file.empty()) {
		size_t lf = file.find('\n');
		std::string_view line = file.substr(0, lf);
		file = lf == std::string_view::npos ? std::string_view() : file.substr(lf + 1);
		lines.emplace_back(line.substr(0, line.find('\0')));
	}
	return lines;
}

std::vector<std::string> words_of(const std::string &line) {
	std::vector<std::string> words;
	size_t at = 0;
	while ((at = line.find_first_not_of(" \t\n", at)) != std::string::npos) {
		size_t end = line.find_first_of(" \t\n", at);
		words.push_back(line.substr(at, end - at));
		at = end;
	}
	return words;
}

void check_mode(const std::string &path, const std::vector<std::string> &lines) {
	int mode = -7;
	kora::Status st = kora::net::read_bond_mode_file(path.c_str(), &mode);
	if (lines.empty() || lines[0].empty()) {
		check(!st.ok() && st.code() == KLIB_ERR_READ, "an empty mode line is refused");
		return;
	}
	check(st.ok(), "a mode line reads");
	check(mode == KORA_BOND_MODE_NONE || mode == KORA_BOND_MODE_8023AD || mode == KORA_BOND_MODE_BALANCE_ALB ||
	          mode == KORA_BOND_MODE_ACTIVE_BACKUP,
	      "the mode is a supported one or none");
}

void check_slaves(const std::string &path, const std::vector<std::string> &lines) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(64);
	check(list != nullptr, "a list");
	int count = -1;
	kora::Status st = kora::net::read_slave_names_file(path.c_str(), &list, &count);
	check(st.ok(), "a slaves file reads");
	if (!lines.empty() && lines[0].size() >= 4095)
		return;  // read cut to its buffer: the model below does not hold
	std::vector<std::string> words = lines.empty() ? std::vector<std::string>() : words_of(lines[0]);
	check(count == static_cast<int>(words.size()) && list->nItem == count, "one slave a word");
	for (int i = 0; i < count; ++i)
		check(words[static_cast<size_t>(i)] == SzKLIBSzListGet(list, i), "each slave is its word, in order");
	KLIBSzListFree(list);
}

void check_partner(const std::string &path, const std::vector<std::string> &lines) {
	int no_partner = -7;
	bool absent = true;
	check(kora::net::read_no_partner_file(path.c_str(), &no_partner, &absent).ok() && !absent,
	      "a status file reads");
	const std::string prefix = "\tPartner Mac Address: ";
	int expected = 1;
	for (const std::string &line : lines) {
		if (line.size() >= 4095)
			return;  // read in pieces: the model below does not hold
		if (line.compare(0, prefix.size(), prefix) != 0)
			continue;
		std::string rest = line.substr(prefix.size());
		size_t first = rest.find_first_not_of(" \t\r\n");
		size_t last = rest.find_last_not_of(" \t\r\n");
		std::string address = first == std::string::npos ? "" : rest.substr(first, last - first + 1);
		expected = !address.empty() && address != "00:00:00:00:00:00" ? 0 : 1;
		break;
	}
	check(no_partner == expected, "a partner only when its line names an address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string_view file(reinterpret_cast<const char *>(data), size);
	std::string path = kora::fuzz::write_file("bond0", file);
	std::vector<std::string> lines = lines_of(file);
	check_mode(path, lines);
	check_slaves(path, lines);
	check_partner(path, lines);
	return 0;
}
