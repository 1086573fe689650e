// backup_conf_section_count.cpp - KORABackupConfSectionCount: how many sets a
// backup-set file holds (its section header lines).
#include <sys/stat.h>

#include <cerrno>

#include "backup/backup_internal.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/report.hpp"
#include "file/file_internal.hpp"
#include "kora/file.h"

namespace kora::backup {

Status count_sections(const char *path, int *count) noexcept {
	*count = 0;
	struct stat st {};
	if (stat(path, &st) != 0)
		return Status::Ok();  // a file that is not there holds no set
	UniqueFile in;
	Status status = kora::file::open_for_reading(path, in);
	if (!status.ok())
		return status;
	kora::file::LineReader line;
	while (line.next(in.get()))
		if (kora::file::is_section(line.data(), static_cast<int>(line.size())))
			++*count;
	return line.status(in.get(), KLIB_ERR_READ, path);
}

}  // namespace kora::backup

extern "C" {

KORA_EXPORT int KORABackupConfSectionCount(const char *szFile) {
	if (szFile == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	int count = 0;
	kora::Status st = kora::backup::count_sections(szFile, &count);
	return st.ok() ? count : KORA_FAIL(st);
}

}  // extern "C"
