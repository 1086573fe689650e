// saved_copy_mark.cpp - fuzzes the reader of the saved copy's mark (b@ckup/in-use):
// a text it accepts is exactly the text the updater writes for the partitions it
// read back (so numbers and names have one written form), each partition within
// 32-bit flash addresses and its copy the whole partition, no two names alike
// ignoring case.
#include <cstdint>
#include <string>
#include <vector>

#include "context/fis_directory.h"
#include "flash/saved_copy.h"
#include "fuzz_support.hpp"

using kora::fuzz::check;
using kora::updater::SavedPartition;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 16)
		return 0;
	std::string text(reinterpret_cast<const char *>(data), size);
	std::vector<SavedPartition> parts;
	bool old_form = false;
	if (!kora::updater::parse_mark(text, &parts, &old_form))
		return 0;
	check(!old_form, "a mark read is not the old form");
	check(kora::updater::mark_text(parts) == text, "an accepted mark is what the updater writes for what it read");
	for (size_t i = 0; i < parts.size(); ++i) {
		const FISDIRENTRY &entry = parts[i].entry;
		check(uint64_t{entry.flash_base} + entry.size <= uint64_t{1} << 32, "the partition ends within 4 GiB");
		check(entry.data_length <= entry.size && parts[i].bytes == entry.size, "the copy is the whole partition");
		check(!kora::updater::saved_copy_name(entry).empty(), "the name can be a file of b@ckup");
		for (size_t j = 0; j < i; ++j)
			check(!kora::updater::entry_name_is(parts[j].entry, kora::updater::entry_name(entry).c_str()),
			      "no two names alike ignoring case");
	}
	return 0;
}
