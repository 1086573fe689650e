// user_list.cpp - fuzzes the user-list renamer of a user rename (the lists of
// smb.conf): the input's first line is the rename map ("old=new" pairs separated by
// ";"), the rest the comma list. A changed list is checked against the same rename
// done independently: entries split at ",", each upper-cased and looked up in the
// map, the non-empty ones joined in order; an unchanged list names no mapped entry.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "kora/hash.h"
#include "kora/unicode.h"
#include "userrename/userrename_internal.hpp"

using kora::fuzz::check;

namespace {

std::vector<std::string> split(const std::string &text, char separator) {
	std::vector<std::string> items;
	size_t start = 0;
	for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
		items.push_back(text.substr(start, at - start));
	items.push_back(text.substr(start));
	return items;
}

// The upper-cased text, false when it cannot be upper-cased.
bool upper(const std::string &text, std::string *out) {
	int length = KLIBUnicodeUTF8StrUpper(text.c_str(), nullptr, 0);
	if (length < 0)
		return false;
	out->assign(static_cast<size_t>(length) + 1, '\0');
	if (KLIBUnicodeUTF8StrUpper(text.c_str(), out->data(), length + 1) != length)
		return false;
	out->resize(static_cast<size_t>(length));
	return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const std::string text = kora::fuzz::as_text(data, size);
	const size_t line_end = text.find('\n');
	const std::string head = line_end == std::string::npos ? text : text.substr(0, line_end);
	const std::string list = line_end == std::string::npos ? "" : text.substr(line_end + 1);
	PKLIBSZHASH map = KLIBSzHashAlloc(512);
	check(map != nullptr, "the map is made");
	for (const std::string &pair : split(head, ';')) {
		const size_t equals = pair.find('=');
		std::string key;
		if (equals == std::string::npos || equals == 0 || !upper(pair.substr(0, equals), &key))
			continue;
		check(KLIBSzHashSetValue(&map, key.c_str(), pair.c_str() + equals + 1) >= 0, "a pair is stored");
	}
	// The same rename, done independently.
	std::string expected;
	bool named = false, upper_failed = false;
	for (const std::string &entry : split(list, ',')) {
		std::string key;
		const char *mapped = nullptr;
		if (!entry.empty() && !upper(entry, &key)) {
			upper_failed = true;
			break;
		}
		if (!entry.empty())
			mapped = SzKLIBSzHashGetValue(map, key.c_str());
		named = named || mapped != nullptr;
		const std::string kept = mapped != nullptr ? mapped : entry;
		if (!kept.empty())
			expected += (expected.empty() ? "" : ",") + kept;
	}
	std::string out;
	bool changed = false;
	kora::Status st = kora::userrename::rename_in_list(list, *map, &out, &changed);
	if (upper_failed) {
		check(!st.ok(), "an entry that cannot be upper-cased fails the list");
	} else {
		check(st.ok(), "a list whose entries upper-case is renamed");
		check(changed == named, "changed exactly when the map names an entry");
		check(!changed || out == expected, "the changed list is the independent rename");
	}
	KLIBSzHashFree(map);
	return 0;
}
