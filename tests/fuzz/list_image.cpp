// list_image.cpp - fuzzes the reader of the string list's database image (what the
// caches store): a corrupt image is refused with the error set, a list read back
// lies within its block, and packing it again gives an image that reads back to the
// same items and packs to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/list.h"

using kora::fuzz::check;

namespace {

// The items of a list, each checked to end inside the block.
std::vector<std::string> items_of(const KLIBSZLIST *list) {
	const char *begin = reinterpret_cast<const char *>(list);
	const char *end = begin + list->cbAlloc;
	check(list->nItem >= 0 && list->cbFree >= 0, "counts not negative");
	std::vector<std::string> items;
	for (int i = 0; i < list->nItem; ++i) {
		const char *item = SzKLIBSzListGet(list, i);
		check(item >= begin && item < end, "item inside the block");
		check(std::memchr(item, '\0', static_cast<size_t>(end - item)) != nullptr, "item ends inside the block");
		items.emplace_back(item);
	}
	return items;
}

std::string pack(const KLIBSZLIST *list) {
	void *image = KORAListDBPack(list, list->cbAlloc);
	check(image != nullptr, "a list read back packs");
	std::string bytes(static_cast<const char *>(image), static_cast<size_t>(list->cbAlloc));
	std::free(image);
	return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 16)
		return 0;
	std::vector<uint8_t> image(data, data + size);  // the reader must not read past it
	PKLIBSZLIST first = KORAListDBUnpack(image.data(), static_cast<int>(size));
	if (first == nullptr) {
		check(KLIBErrorGet() != 0, "a refused image sets the error");
		return 0;
	}
	std::vector<std::string> items = items_of(first);
	std::string packed = pack(first);
	PKLIBSZLIST second = KORAListDBUnpack(packed.data(), static_cast<int>(packed.size()));
	check(second != nullptr, "a packed list reads back");
	check(items_of(second) == items, "nothing read is lost");
	check(second->iSortType == first->iSortType, "the sort mode is kept");
	check(pack(second) == packed, "a second pack is byte-identical");
	KLIBSzListFree(second);
	KLIBSzListFree(first);
	return 0;
}
