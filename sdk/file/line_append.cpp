// line_append.cpp - appends text in place at the end of a settings file, for the
// two writers that do not rewrite the file (a line appended by KLIBFileAddLine and
// a section added by ErrKLIBFileAddSection). The file keeps its inode, owner and
// mode. A write or sync that fails (a full disk above all) cuts the file back to
// its old length, so a reported failure never leaves half a line or section.
#include <unistd.h>

#include "core/report.hpp"
#include "file/lines_internal.hpp"

namespace kora::file_lines {

int append_and_close(UniqueFd fd, const std::string &text) noexcept {
	off_t old_size = lseek(fd.get(), 0, SEEK_END);
	if (old_size < 0) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		return -1;
	}
	if (write_full(fd.get(), text.data(), text.size()) != 0 || fsync(fd.get()) != 0) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		// Best effort: shrinking needs no space, so it works on a full disk.
		if (ftruncate(fd.get(), old_size) == 0)
			fsync(fd.get());
		return -1;
	}
	if (fd.close() != 0) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		return -1;
	}
	return 0;
}

}  // namespace kora::file_lines
