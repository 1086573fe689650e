// net_dev.cpp - fuzzes the reader of the interface names of /proc/net/dev, given a
// copy of the file: the table holds exactly the names an independent reading of
// the lines finds (the two header lines dropped, each further line's text before
// its first ':' without leading blanks and tabs, 1 to 15 characters), in file
// order, up to the table's size.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include "fuzz_support.hpp"
#include "net/interface_names.hpp"

using kora::fuzz::check;

namespace {

std::vector<std::string> expected_names(std::string_view file) {
	std::vector<std::string> names;
	size_t number = 0;
	while (!file.empty()) {
		size_t lf = file.find('\n');
		std::string_view line = file.substr(0, lf);
		file = lf == std::string_view::npos ? std::string_view() : file.substr(lf + 1);
		if (number++ < 2)
			continue;
		line = line.substr(0, 511);              // the rest of a long line is dropped
		line = line.substr(0, line.find('\0'));  // a C string ends there
		size_t colon = line.find(':');
		if (colon == std::string_view::npos)
			continue;
		std::string_view name = line.substr(0, colon);
		size_t start = name.find_first_not_of(" \t");
		name = start == std::string_view::npos ? std::string_view() : name.substr(start);
		if (name.empty() || name.size() >= KORA_NET_NAME_SIZE ||
		    names.size() == KORA_NET_NAME_TABLE_SIZE)
			continue;
		names.emplace_back(name);
	}
	return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 15)
		return 0;
	std::string_view file(reinterpret_cast<const char *>(data), size);
	std::string path = kora::fuzz::write_file("dev", file);
	const kora::net::InterfaceNames *table = nullptr;
	check(kora::net::read_interface_names_from(path.c_str(), &table).ok() && table != nullptr,
	      "a readable file reads");
	std::vector<std::string> expected = expected_names(file);
	check(table->count >= 0 && table->count <= KORA_NET_NAME_TABLE_SIZE, "the count within the table");
	check(static_cast<size_t>(table->count) == expected.size(), "as many names as the lines give");
	for (int i = 0; i < table->count; ++i)
		check(std::string_view(table->names[i], strnlen(table->names[i], KORA_NET_NAME_SIZE)) == expected[i] &&
		          table->names[i][expected[i].size()] == '\0',
		      "each name is its line's, in order");
	return 0;
}
