// file_get_section.cpp - KLIBFileGetSection: the key and value pairs of one
// bracketed section of a settings file, added to a caller's hash.
#include "core/export.hpp"
#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "list/list_internal.hpp"
#include "str/str_internal.hpp"

namespace {

using kora::Status;
using kora::file::LineReader;

// Reads up to the header of `section`: *found tells whether it came.
Status find_header(FILE *in, const char *path, LineReader &line, const char *section,
                   bool *found) {
	*found = false;
	while (line.next(in)) {
		if (kora::file::is_header_of(line.data(), line.size(), section)) {
			*found = true;
			return Status::Ok();
		}
	}
	return line.status(in, KLIB_ERR_READ, path);
}

// Stores the pairs of the body that follows the header, up to the next line that
// starts with "[". Lines that do not split into a key and a value are skipped.
Status read_body(FILE *in, const char *path, LineReader &line, PKLIBSZHASH *ppHash,
                 kora::ListOwner &pair) {
	while (line.next(in) && !kora::file::ends_section_body(line.data())) {
		PKLIBSZLIST list = pair.release();
		Status split = kora::str::sep_pair(line.data(), &list);
		pair.reset(list);
		if (split.ok() && pair->nItem >= 2) {
			if (Status st = kora::hash::set_value(ppHash, pair->rgszItem[0], pair->rgszItem[1]);
			    !st.ok())
				return st;
		} else if (split.code() == KLIB_ERR_OUT_OF_MEMORY) {
			return split;
		}
		KLIBSzListClear(pair.get());
	}
	return line.status(in, KLIB_ERR_READ, path);
}

}  // namespace

namespace kora::file {

Status get_section(const char *path, const char *section, PKLIBSZHASH *ppHash) {
	PKLIBSZLIST raw = nullptr;
	if (Status st = kora::list::allocate(512, &raw); !st.ok())
		return st;
	kora::ListOwner pair(raw);
	kora::UniqueFile in;
	if (Status st = kora::file::open_for_reading(path, in); !st.ok())
		return st;
	LineReader line;
	bool found = false;
	if (Status st = find_header(in.get(), path, line, section, &found); !st.ok() || !found)
		return st;  // no such section: nothing added, no code
	return read_body(in.get(), path, line, ppHash, pair);
}

}  // namespace kora::file

extern "C" KORA_EXPORT int KLIBFileGetSection(const char *szFile, const char *szSection,
                                              PKLIBSZHASH *ppHash) {
	if (szFile == nullptr || szSection == nullptr || ppHash == nullptr || *ppHash == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	if (Status st = kora::file::get_section(szFile, szSection, ppHash); !st.ok())
		return KORA_FAIL(st);
	return (*ppHash)->nItem;
}
