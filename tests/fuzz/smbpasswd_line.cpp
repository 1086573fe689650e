// smbpasswd_line.cpp - fuzzes the loader of the file-sharing password file into
// the user cache's keyed file and the reader of its entries' LM and NT texts, given
// the file: every record is a line of the file filed under its name's key, every
// line with a name has a record, and the texts read are the line's third and
// fourth fields.
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include "account/account_internal.hpp"
#include "fuzz_support.hpp"
#include "kora/bdb.h"

using kora::fuzz::check;

namespace {

struct Pair {
	void *data = nullptr;
	int size = 0;
	~Pair() { std::free(data); }
};

// The lines the loader files: not starting with '#', without LF (and one CR before
// it), holding a ':' and a name that has a key.
std::set<std::string> keyed_lines(std::string_view file, std::set<std::string> *keys) {
	std::set<std::string> lines;
	while (!file.empty()) {
		size_t lf = file.find('\n');
		std::string_view line = file.substr(0, lf);
		file = lf == std::string_view::npos ? std::string_view() : file.substr(lf + 1);
		if (line.empty() || line[0] == '#')
			continue;
		if (line.ends_with('\r'))
			line.remove_suffix(1);
		size_t colon = line.find(':');
		std::string key;
		if (colon == std::string_view::npos || !kora::account::upper_key(line.substr(0, colon), &key).ok())
			continue;
		lines.emplace(line);
		keys->insert(key);
	}
	return lines;
}

void check_texts(std::string_view line) {
	std::string lm, nt;
	kora::Status st = kora::account::smb_texts_of(line, &lm, &nt);
	size_t colons = 0;
	for (char c : line)
		colons += c == ':';
	check(st.ok() == (colons == 6), "an entry of seven fields reads, any other is malformed");
	if (!st.ok()) {
		check(st.code() == KLIB_ERR_MALFORMED, "the malformed code");
		return;
	}
	size_t first = line.find(':'), second = line.find(':', first + 1), third = line.find(':', second + 1),
	       fourth = line.find(':', third + 1);
	check(lm == line.substr(second + 1, third - second - 1) && nt == line.substr(third + 1, fourth - third - 1),
	      "the texts are the third and fourth fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string_view file(reinterpret_cast<const char *>(data), size);
	std::string path = kora::fuzz::write_file("smbpasswd", file);
	std::string cache = (kora::fuzz::private_dir() / "smb.db").string();
	::unlink(cache.c_str());
	KORABDB *db = KORABDbOpen(cache.c_str(), O_RDWR | O_CREAT, 0);
	check(db != nullptr, "the keyed file opens");
	kora::Status st = kora::account::load_lines(db, path.c_str(), ":", nullptr, kora::account::LineKind::kUser);
	if (!st.ok()) {
		check(st.code() != 0, "a failed load has its code");
		KORABDbClose(db);
		return 0;
	}
	std::set<std::string> keys;
	std::set<std::string> lines = keyed_lines(file, &keys);
	std::set<std::string> seen;
	Pair key, value;
	while (KORABDbCursorGet(db, KORA_BDB_SKIP_CONTROL, &key.data, &key.size, &value.data, &value.size) == 0) {
		const char *text = static_cast<const char *>(value.data);
		check(value.size > 0 && text[value.size - 1] == '\0', "the value ends with its NUL");
		std::string_view line(text, static_cast<size_t>(value.size - 1));
		check(lines.count(std::string(line)) == 1, "each record is a line of the file");
		std::string upper;
		check(kora::account::upper_key(line.substr(0, line.find(':')), &upper).ok() &&
		          upper == std::string_view(static_cast<const char *>(key.data), static_cast<size_t>(key.size - 1)),
		      "filed under its name's key");
		seen.insert(upper);
		check_texts(line);
		KORABDbCursorSetType(db, KORA_BDB_CURSOR_NEXT);
	}
	check(seen == keys, "every line with a name has a record");
	KORABDbClose(db);
	return 0;
}
