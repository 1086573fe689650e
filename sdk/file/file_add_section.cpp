// file_add_section.cpp - ErrKLIBFileAddSection: appends a new bracketed section
// (header and key lines from a hash) to the end of a sectioned settings file such
// as a backup-set file, in place, unless the file has that section already.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"

namespace {

using kora::Status;
using kora::file::LineReader;

// What reading the file found out.
struct FileScan {
	bool has_section = false;  // a header of the section is there
	bool needs_lf = true;      // the file is empty or its last line lacks an LF
};

// Reads the open file from its start until the section's header or the end.
Status scan_file(int fd, const char *path, const char *section, FileScan &scan) {
	kora::UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
	kora::UniqueFile in(copy ? fdopen(copy.get(), "r") : nullptr);
	if (!in) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "read", path);
		return st;
	}
	copy.release();
	LineReader line;
	while (line.next(in.get())) {
		if (kora::file::is_header_of(line.data(), line.size(), section)) {
			scan.has_section = true;
			return Status::Ok();
		}
		scan.needs_lf = !line.ends_with_lf();
	}
	return line.status(in.get(), KLIB_ERR_READ, path);
}

// The text to append: an LF when needed, then the header and the pairs as the
// hash writer formats them. Built in memory first, so that it goes out in one
// write and a failure of the hash writer never leaves part of a section behind.
Status render_section(bool needs_lf, const char *section, const KLIBSZHASH *hash,
                      const char *format, std::string &text) {
	char *buf = nullptr;
	size_t len = 0;
	FILE *mem = open_memstream(&buf, &len);
	if (mem == nullptr)
		return Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
	Status st;
	if (needs_lf && fputc('\n', mem) == EOF)
		st = Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	if (st.ok())
		st = kora::hash::write_section(mem, section, hash, format);
	if (fclose(mem) != 0 && st.ok())
		st = Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	if (st.ok())
		text.assign(buf, len);
	free(buf);
	return st;
}

}  // namespace

namespace kora::file {

Status add_section(const char *path, const char *section, const KLIBSZHASH *hash,
                   const char *format, bool *added) {
	*added = false;
	if (kora::has_line_break(section) || kora::hash::has_line_break(hash) ||
	    !kora::is_usable_pair_format(format))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Appender file;
	if (Status st = file.open(path); !st.ok())
		return st;  // a missing file is not created
	FileScan scan;
	if (Status st = scan_file(file.fd(), path, section, scan); !st.ok() || scan.has_section)
		return st;
	std::string text;
	if (Status st = render_section(scan.needs_lf, section, hash, format, text); !st.ok())
		return st;
	*added = true;
	return file.append(text);
}

}  // namespace kora::file

extern "C" KORA_EXPORT int ErrKLIBFileAddSection(const char *szFile, const char *szSection,
                                                 PKLIBSZHASH pHash, const char *szFormat) {
	if (szFile == nullptr || szSection == nullptr || pHash == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	bool added = false;
	Status st = kora::guarded([&] { return kora::file::add_section(szFile, szSection, pHash, szFormat, &added); });
	if (!st.ok())
		return KORA_FAIL(st);
	return added ? 1 : 0;
}
