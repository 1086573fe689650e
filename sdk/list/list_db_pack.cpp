// list_db_pack.cpp - the database image of a string list: the block, byte for byte,
// with every pointer replaced by its offset from the block's start, so the image can
// be stored and read back at any address.
#include <cstdlib>
#include <cstring>

#include "core/export.hpp"
#include "list/list_internal.hpp"

namespace {

// Stores `pointer` as its offset from `base` in a pointer-sized field of the image.
void store_offset(char *field, const char *pointer, const char *base) noexcept {
	auto offset = static_cast<std::uintptr_t>(pointer - base);
	std::memcpy(field, &offset, sizeof offset);
}

}  // namespace

namespace kora::list {

// The image is exactly cbAlloc bytes: any other length would cut the pool or read
// past the block, so it is refused.
Status pack_image(const KLIBSZLIST *pList, int cbImage, void **out) noexcept {
	if (pList == nullptr || cbImage <= 0 || cbImage != pList->cbAlloc)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	auto *image = static_cast<char *>(std::malloc(static_cast<size_t>(cbImage)));
	if (image == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY);
	const char *base = reinterpret_cast<const char *>(pList);
	std::memcpy(image, base, static_cast<size_t>(cbImage));
	store_offset(image + offsetof(KLIBSZLIST, pszTop), pList->pszTop, base);
	store_offset(image + offsetof(KLIBSZLIST, szEmpty), pList->szEmpty, base);
	char *items = image + offsetof(KLIBSZLIST, rgszItem);
	for (int i = 0; i < pList->nItem; ++i)
		store_offset(items + i * sizeof(char *), pList->rgszItem[i], base);
	*out = image;
	return Status::Ok();
}

}  // namespace kora::list

extern "C" KORA_EXPORT void *KORAListDBPack(const KLIBSZLIST *pList, int cbImage) {
	void *image = nullptr;
	if (kora::Status st = kora::list::pack_image(pList, cbImage, &image); !st.ok())
		KORA_RECORD(st);
	return image;
}
