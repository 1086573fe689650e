// settings_file.cpp - fuzzes the settings file readers and the key writer: the
// input is the file. Reading never fails on its content; a key written with the
// quoted line format reads back exactly, and every other key reads as before. The
// key writer's file is also compared byte for byte with what the line-by-line rule
// gives (each line judged by KLIBFileLineKeyMatch: the first key line replaced,
// later ones dropped, or the line added), for the written key and for a key the
// seeds hold.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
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

// The file the key writer should leave: `text` judged line by line.
std::string rewritten_line_by_line(const std::string &text, const char *key, const std::string &value) {
	std::string out;
	bool replaced = false;
	for (size_t at = 0; at < text.size();) {
		const size_t lf = text.find('\n', at);
		const size_t end = lf == std::string::npos ? text.size() : lf + 1;
		const std::string line = text.substr(at, end - at);
		at = end;
		if (KLIBFileLineKeyMatch(line.c_str(), key) != 1) {
			out += line;
		} else if (!replaced) {
			// The key text as the line holds it: after any leading "=", up to the next "=".
			std::string raw(line.c_str(), std::min(std::strlen(line.c_str()), line.find('\n')));
			raw.erase(0, std::min(raw.find_first_not_of('='), raw.size()));
			raw = raw.substr(0, raw.find('='));
			out += std::string(raw.c_str()) + "=\"" + value + "\"\n";
			replaced = true;
		}
	}
	if (!replaced) {
		if (!text.empty() && text.back() != '\n')
			out += '\n';
		out += std::string(key) + "=\"" + value + "\"\n";
	}
	return out;
}

// Sets `key` in a file holding `bytes` and compares the result with the rule.
void check_rewrite(std::string_view bytes, const char *key, const std::string &value) {
	const std::string path = kora::fuzz::write_file("rewrite.conf", bytes);
	check(KLIBFileSetKeyValue(path.c_str(), key, value.c_str(), SZ_KORA_INFO_FORMAT) == 1,
	      "the key writer succeeds");
	std::ifstream in(path, std::ios::binary);
	const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	check(after == rewritten_line_by_line(std::string(bytes), key, value),
	      "the key writer leaves what the line-by-line rule gives");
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
	const std::string_view bytes(reinterpret_cast<const char *>(data), size);
	check_rewrite(bytes, kWrittenKey, value);
	check_rewrite(bytes, "name", value);
	check(KLIBFileSetKeyValue(path.c_str(), kWrittenKey, value.c_str(), SZ_KORA_INFO_FORMAT) == 1,
	      "the key writer succeeds");
	std::pair<int, std::string> written = read_key(path, kWrittenKey);
	check(written.first == static_cast<int>(value.size()) + 1 && written.second == value,
	      "the written value reads back");
	for (size_t i = 0; i < std::size(kProbedKeys); ++i)
		check(read_key(path, kProbedKeys[i]) == before[i], "the other keys read as before");
	return 0;
}
