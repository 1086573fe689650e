// ddns_settings.cpp - fuzzes the DDNS settings reader: the input's first line names
// the entry, the rest is the settings file. What is read stays inside its field
// (ended, cut to the field less one), the name is the entry's own, and an entry
// found partial or whole carries its name.
#include <cstring>
#include <string>

#include "ddns/ddns_internal.hpp"
#include "fuzz_support.hpp"

using kora::fuzz::check;

namespace {

bool ended_within(const char *field, size_t size) { return strnlen(field, size) < size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string text = kora::fuzz::as_text(data, size);
	const size_t eol = text.find('\n');
	const std::string name = text.substr(0, eol);
	const std::string file = eol == std::string::npos ? "" : text.substr(eol + 1);
	const std::string path = kora::fuzz::write_file("ddns.conf", file);
	KORADDNSCONFIG config;
	std::memset(&config, 0, sizeof config);
	kora::ddns::Found found = kora::ddns::Found::kNone;
	kora::Status st = kora::ddns::read_config_at(path.c_str(), name.c_str(), &config, &found);
	check(st.ok(), "a readable file reads");
	check(ended_within(config.szName, sizeof config.szName) &&
	          ended_within(config.szHostname, sizeof config.szHostname) &&
	          ended_within(config.szUsername, sizeof config.szUsername) &&
	          ended_within(config.szPasswd, sizeof config.szPasswd),
	      "every field ends inside its array");
	if (found == kora::ddns::Found::kNone) {
		KORADDNSCONFIG zero;
		std::memset(&zero, 0, sizeof zero);
		check(std::memcmp(&config, &zero, sizeof config) == 0, "an absent entry leaves the record");
		return 0;
	}
	check(name.compare(0, std::strlen(config.szName), config.szName) == 0 &&
	          std::strlen(config.szName) == std::min<size_t>(name.size(), 15),
	      "the name is the entry's, cut to 15");
	for (const char *value : {config.szHostname, config.szUsername, config.szPasswd})
		check(file.find(value) != std::string::npos, "each value comes from the file");
	if (found == kora::ddns::Found::kWhole)
		check(file.find("hostname") != std::string::npos && file.find("username") != std::string::npos &&
		          file.find("passwd") != std::string::npos,
		      "a whole entry has all three keys");
	return 0;
}
