// file_get_section.cpp - KLIBFileGetSection: the key and value pairs of one
// bracketed section of a settings file, added to a caller's hash.
#include <memory>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "file/safe_rewrite.hpp"
#include "kora/str.h"
#include "kora/file.h"

namespace {

struct ListDeleter {
	void operator()(KLIBSZLIST *list) const noexcept { KLIBSzListFree(list); }
};

// Reads up to the header of `section`: true when found.
bool find_header(FILE *in, kora::file::LineReader &line, const char *section) {
	while (line.next(in)) {
		int len = static_cast<int>(line.size());
		if (KLIBFileIsSection(line.data(), len) &&
		    KLIBFileMatchSection(line.data(), len, section) == 1)
			return true;
	}
	return false;
}

}  // namespace

extern "C" KORA_EXPORT int KLIBFileGetSection(const char *szFile, const char *szSection,
                                              PKLIBSZHASH *ppHash) {
	if (szFile == nullptr || szSection == nullptr || ppHash == nullptr || *ppHash == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	PKLIBSZLIST raw = PslKLIBSzListAlloc(512);
	if (raw == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	std::unique_ptr<KLIBSZLIST, ListDeleter> pair(raw);
	kora::UniqueFile in(kora::robust_fopen(szFile, "r"));
	if (!in) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	kora::file::LineReader line;
	if (!find_header(in.get(), line, szSection))
		return (*ppHash)->nItem;  // no such section: nothing added, no code
	while (line.next(in.get()) && line.data()[0] != '[') {
		// Lines that do not split into a key and a value are skipped.
		PKLIBSZLIST list = pair.release();
		int split = KLIBStrSepPair(line.data(), &list);
		pair.reset(list);
		if (split == 0 && pair->nItem >= 2 &&
		    KLIBSzHashSetValue(ppHash, pair->rgszItem[0], pair->rgszItem[1]) < 0)
			return -1;
		KLIBSzListClear(pair.get());
	}
	return (*ppHash)->nItem;
}
