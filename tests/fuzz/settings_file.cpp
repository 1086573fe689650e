// settings_file.cpp - fuzzes the settings file readers and the key writer: the
// input is the file. Reading never fails on its content; a key written with the
// quoted line format reads back exactly, and every other key reads as before.
#include <algorithm>
#include <string>
#include <utility>
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/hash.h"

using kora::fuzz::check;

namespace {

// Keys the seeds use, and the one the target writes.
const char *const kProbedKeys[] = {"a", "name", "workgroup", "path", "fuzz"};
const char *const kWrittenKey = "fuzzkey";

// The outcome of reading `key`: the result and the value (or the error code).
std::pair<int, std::string> read_key(const std::string &path, const char *key) {
	char value[4096];
	int result = KLIBFileGetKeyValue(path.c_str(), key, value, sizeof value, 0);
	check(result != -1 || KLIBErrorGet() == 0x0100, "reading a regular file never fails but for room");
	if (result > 0) {
		check(value[result - 1] == '\0', "the value ends at the length returned");
		return {result, value};
	}
	return {result, std::to_string(KLIBErrorGet())};
}

// The value the target writes: the input's first line, without CR.
std::string value_from(const std::string &text) {
	std::string value = text.substr(0, std::min(text.find('\n'), size_t{200}));
	std::erase(value, '\r');
	return value;
}

void read_other_ways(const std::string &path) {
	PKLIBSZHASH section = nullptr;
	KLIBFileGetSection(path.c_str(), "global", &section);
	KLIBSzHashFree(section);
	char line[4096];
	KLIBFileGetLine(path.c_str(), "=", line, sizeof line, OP_FIND_LAST);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string text = kora::fuzz::as_text(data, size);
	std::string path = kora::fuzz::write_file(
	    "settings.conf", std::string_view(reinterpret_cast<const char *>(data), size));
	std::pair<int, std::string> before[std::size(kProbedKeys)];
	for (size_t i = 0; i < std::size(kProbedKeys); ++i)
		before[i] = read_key(path, kProbedKeys[i]);
	read_other_ways(path);
	std::string value = value_from(text);
	check(KLIBFileSetKeyValue(path.c_str(), kWrittenKey, value.c_str(), SZ_KORA_INFO_FORMAT) == 1,
	      "the key writer succeeds");
	std::pair<int, std::string> written = read_key(path, kWrittenKey);
	check(written.first == static_cast<int>(value.size()) + 1 && written.second == value,
	      "the written value reads back");
	for (size_t i = 0; i < std::size(kProbedKeys); ++i)
		check(read_key(path, kProbedKeys[i]) == before[i], "the other keys read as before");
	return 0;
}
