// list_db_unpack.cpp - rebuilding a string list from its database image. The image
// comes from a file on disk, so it is checked in full before it is used: a damaged
// image must fail, not hand out pointers outside the block.
#include <cstdlib>
#include <cstring>

#include "core/export.hpp"
#include "list/list_internal.hpp"

namespace {

using namespace kora::list;

struct ImageHeader {
	int cbAlloc, nItem, cbFree, iSortType;
	std::uintptr_t top, empty;  // offsets of pszTop and szEmpty
};

std::uintptr_t load_offset(const char *field) noexcept {
	std::uintptr_t offset;
	std::memcpy(&offset, field, sizeof offset);
	return offset;
}

ImageHeader load_header(const char *image) noexcept {
	ImageHeader header;
	std::memcpy(&header.cbAlloc, image + offsetof(KLIBSZLIST, cbAlloc), sizeof(int));
	std::memcpy(&header.nItem, image + offsetof(KLIBSZLIST, nItem), sizeof(int));
	std::memcpy(&header.cbFree, image + offsetof(KLIBSZLIST, cbFree), sizeof(int));
	std::memcpy(&header.iSortType, image + offsetof(KLIBSZLIST, iSortType), sizeof(int));
	header.top = load_offset(image + offsetof(KLIBSZLIST, pszTop));
	header.empty = load_offset(image + offsetof(KLIBSZLIST, szEmpty));
	return header;
}

// The layout invariants every list keeps: the stored size is the image length, the
// free gap lies exactly between the item array and the pool, the last byte is the
// shared NUL, and every item points into the pool (whose strings all end at that
// NUL at the latest) or is a filler item.
bool image_is_sound(const char *image, int length) noexcept {
	if (length < kHeaderSize + 1)
		return false;
	ImageHeader header = load_header(image);
	if (header.cbAlloc != length || header.nItem < 0 || header.cbFree < 0)
		return false;
	std::int64_t top = kHeaderSize + header.nItem * kItemSize + header.cbFree;
	if (top > length || header.top != static_cast<std::uintptr_t>(top))
		return false;
	std::uintptr_t last = static_cast<std::uintptr_t>(length) - 1;
	if (header.empty != last || image[last] != '\0')
		return false;
	const char *items = image + offsetof(KLIBSZLIST, rgszItem);
	for (int i = 0; i < header.nItem; ++i) {
		std::uintptr_t offset = load_offset(items + i * sizeof(char *));
		if (offset != last && (offset < header.top || offset > last))
			return false;
	}
	return true;
}

}  // namespace

namespace kora::list {

Status unpack_image(const void *pImage, int cbImage, KLIBSZLIST **out) noexcept {
	if (pImage == nullptr || cbImage <= 0)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	const char *image = static_cast<const char *>(pImage);
	if (!image_is_sound(image, cbImage))
		return Status::Fail(KLIB_ERR_MALFORMED);
	auto *list = static_cast<KLIBSZLIST *>(std::malloc(static_cast<size_t>(cbImage)));
	if (list == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY);
	std::memcpy(list, image, static_cast<size_t>(cbImage));
	char *base = reinterpret_cast<char *>(list);
	ImageHeader header = load_header(image);
	list->pszTop = base + header.top;
	list->szEmpty = base + header.empty;
	const char *items = image + offsetof(KLIBSZLIST, rgszItem);
	for (int i = 0; i < header.nItem; ++i)
		list->rgszItem[i] = base + load_offset(items + i * sizeof(char *));
	*out = list;
	return Status::Ok();
}

}  // namespace kora::list

extern "C" KORA_EXPORT PKLIBSZLIST KORAListDBUnpack(const void *pImage, int cbImage) {
	KLIBSZLIST *list = nullptr;
	if (kora::Status st = kora::list::unpack_image(pImage, cbImage, &list); !st.ok()) {
		KORA_RECORD(st);
		return nullptr;
	}
	return list;
}
