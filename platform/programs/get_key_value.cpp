// get_key_value.cpp - stand-in for the appliance's /bin/get_key_value on machines
// that lack it: prints the value of one key of a settings file.
//
//   get_key_value <file> <key>
//
// The value of the first key line of the key (column-0 "#" and ";" lines are
// comments; the key is the text before the first "="), with blanks and one pair of
// enclosing double quotes trimmed, followed by a newline. Exit status 0 when
// printed, 1 when the key is absent or has no value, 2 for bad usage or an
// unreadable file. Nothing else is printed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string trim(const std::string &text) {
	const char *blanks = " \t\r\n";
	size_t first = text.find_first_not_of(blanks);
	if (first == std::string::npos)
		return std::string();
	std::string out = text.substr(first, text.find_last_not_of(blanks) - first + 1);
	if (out.size() >= 2 && out.front() == '"' && out.back() == '"')
		out = out.substr(1, out.size() - 2);
	return out;
}

}  // namespace

int main(int argc, char **argv) {
	if (argc != 3)
		return 2;
	std::ifstream in(argv[1]);
	if (!in)
		return 2;
	const std::string key = argv[2];
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty() || line[0] == '#' || line[0] == ';')
			continue;
		size_t start = line.find_first_not_of('=');
		if (start == std::string::npos)
			continue;
		size_t eq = line.find('=', start);
		if (trim(line.substr(start, eq == std::string::npos ? eq : eq - start)) != key)
			continue;
		if (eq == std::string::npos || eq + 1 == line.size())
			return 1;
		std::cout << trim(line.substr(eq + 1)) << '\n';
		return 0;
	}
	return 1;
}
