// file_add_section.cpp - ErrKLIBFileAddSection: appends a new bracketed section
// (header and key lines from a hash) to the end of a sectioned settings file such
// as a backup-set file, in place, unless the file has that section already.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/report.hpp"
#include "file/line_format.hpp"
#include "file/lines_internal.hpp"

namespace {

using kora::file::LineReader;

// What reading the file found out.
struct FileScan {
	bool has_section = false;  // a header of the section is there
	bool needs_lf = true;      // the file is empty or its last line lacks an LF
};

// Reads the file until the section's header or the end: 0, or -1 with 0x0A00.
int scan_file(FILE *in, const char *section, FileScan &scan) {
	LineReader line;
	while (line.next(in)) {
		if (kora::file_lines::is_header_of(line, section)) {
			scan.has_section = true;
			return 0;
		}
		scan.needs_lf = !line.ends_with_lf();
	}
	if (line.failed(in)) {
		KORA_SET_ERROR(KLIB_ERR_READ);
		return -1;
	}
	return 0;
}

// The text to append: an LF when needed, then the header and the pairs as the
// hash writer formats them. Built in memory first, so that a failure of the hash
// writer never leaves part of a section in the file. 0, or -1 (code set).
int render_section(bool needs_lf, const char *section, const KLIBSZHASH *hash,
                   const char *format, std::string &text) {
	char *buf = nullptr;
	size_t len = 0;
	FILE *mem = open_memstream(&buf, &len);
	if (mem == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		return -1;
	}
	int rc = 0;
	if (needs_lf && fputc('\n', mem) == EOF) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		rc = -1;
	}
	if (rc == 0 && KLIBSzHashHash2File(mem, section, hash, format) != 0)
		rc = -1;  // the hash writer's code stands
	if (fclose(mem) != 0 && rc == 0) {
		KORA_SET_ERROR(KLIB_ERR_OUT_OF_MEMORY);
		rc = -1;
	}
	if (rc == 0)
		text.assign(buf, len);
	free(buf);
	return rc;
}

int add_section(const char *path, const char *section, const KLIBSZHASH *hash,
                const char *format) {
	kora::UniqueFd fd(kora::robust_open(path, O_RDWR));
	kora::UniqueFile in;
	if (fd)
		in = kora::UniqueFile(fdopen(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0), "r"));
	if (!in) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);  // a missing file is not created
		return -1;
	}
	FileScan scan;
	if (scan_file(in.get(), section, scan) != 0)
		return -1;
	if (scan.has_section)
		return 0;  // nothing changed, no code
	std::string text;
	if (render_section(scan.needs_lf, section, hash, format, text) != 0)
		return -1;
	return kora::file_lines::append_and_close(std::move(fd), text) == 0 ? 1 : -1;
}

}  // namespace

extern "C" KORA_EXPORT int ErrKLIBFileAddSection(const char *szFile, const char *szSection,
                                                 PKLIBSZHASH pHash, const char *szFormat) {
	if (szFile == nullptr || szSection == nullptr || pHash == nullptr ||
	    kora::file::has_line_break(szSection) || kora::file_lines::hash_has_line_break(pHash) ||
	    !kora::file_lines::is_usable_format(szFormat)) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	return kora::c_boundary(-1, [&] { return add_section(szFile, szSection, pHash, szFormat); });
}
