// fis_directory.cpp - fuzzes the FIS directory reader on the bytes of a flash
// partition (written to a file that stands for the device): the count and the byte
// count agree, and the entries copied are the device's first bytes, up to the end
// mark.
#include <cstring>
#include <string>
#include <vector>
#include "fuzz_support.hpp"
#include "kora/mtd.h"

using kora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string_view bytes(reinterpret_cast<const char *>(data), size);
	std::string device = kora::fuzz::write_file("fis", bytes);
	int read = -1;
	int count = KORAMTDGetPartitionInfo(device.c_str(), nullptr, 0, &read);
	if (count < 0)  // a read past the device's end: refused, logged (the area sets no code)
		return 0;
	check(read == count * static_cast<int>(sizeof(FISDIRENTRY)), "byte count of the entries");
	check(static_cast<size_t>(read) <= size, "entries inside the device");
	for (int i = 0; i < count; ++i)
		check(static_cast<uint8_t>(bytes[static_cast<size_t>(i) * sizeof(FISDIRENTRY)]) != 0xFF,
		      "no entry past the end mark");
	std::vector<char> entries(static_cast<size_t>(read) + 1);
	int again = -1;
	check(KORAMTDGetPartitionInfo(device.c_str(), entries.data(), static_cast<int>(entries.size()), &again) == count,
	      "the same count with a buffer");
	check(again == read && std::memcmp(entries.data(), data, static_cast<size_t>(read)) == 0,
	      "the entries are the device's bytes");
	return 0;
}
