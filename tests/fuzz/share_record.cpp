// share_record.cpp - fuzzes the reader of packed share records (what the share cache
// stores): a corrupt record is refused, a record read back packs again, and that
// packed form reads back to the same fields and packs to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>
#include "fuzz_support.hpp"
#include "kora/share.h"
#include "share/share_internal.hpp"

using kora::fuzz::check;

namespace {

// The strings and numbers of a record, each string checked to end in its block.
std::string fields_of(const KORASHARE *share) {
	const char *begin = reinterpret_cast<const char *>(share);
	const char *end = begin + share->cbAlloc;
	std::string all;
	for (const char *text : {share->szName, share->szComment, share->szPath, share->szInvalidUsers,
	                         share->szWriteList, share->szReadList}) {
		check(text >= begin && text < end, "string inside the record");
		check(std::memchr(text, '\0', static_cast<size_t>(end - text)) != nullptr, "string ends inside the record");
		all += text;
		all += '\n';
	}
	all += std::to_string(share->fType) + ' ' + std::to_string(share->fBrowseable) + ' ' +
	       std::to_string(share->fFTPDisable);
	return all;
}

std::string pack(const KORASHARE *share) {
	void *packed = KORAShareDBPack(share);
	check(packed != nullptr, "a record read back packs");
	std::string bytes(static_cast<const char *>(packed), kora::share::packed_length(packed));
	std::free(packed);
	return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 16)
		return 0;
	std::string input(reinterpret_cast<const char *>(data), size);
	KORASHARE *first = nullptr;
	if (!kora::share::unpack_share(input, &first).ok()) {
		KORAShareFree(first);
		return 0;
	}
	std::string fields = fields_of(first);
	std::string packed = pack(first);
	KORASHARE *second = nullptr;
	check(kora::share::unpack_share(packed, &second).ok(), "a packed record reads back");
	check(fields_of(second) == fields, "nothing read is lost");
	check(pack(second) == packed, "a second pack is byte-identical");
	KORAShareFree(second);
	KORAShareFree(first);
	return 0;
}
