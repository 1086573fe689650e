// line_create.cpp - opens the file a line writer works on, or creates a missing one
// holding its first line. The file is created with O_EXCL, so a file that another
// process made in the meantime is opened rather than truncated, and a new file that
// cannot be written whole is removed again instead of being left half made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/report.hpp"
#include "file/lines_internal.hpp"

namespace kora::file_lines {

namespace {

// Creates the missing file holding `text`, with the permissions "w" gives (0666
// less the umask). 1 created, 0 the file exists after all, -1 (code set).
int create_with_text(const char *path, const std::string &text) noexcept {
	UniqueFd fd(robust_open(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
	if (!fd) {
		if (errno == EEXIST)
			return 0;
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	if (write_full(fd.get(), text.data(), text.size()) != 0 || fsync(fd.get()) != 0 ||
	    fd.close() != 0) {
		KORA_SET_ERROR(KLIB_ERR_WRITE);
		unlink(path);  // we made it: leave the directory as we found it
		return -1;
	}
	return 1;
}

}  // namespace

int open_or_create(const char *path, int oflags, const std::string &text,
                   UniqueFd &fd) noexcept {
	// Two rounds: a file that appears between our failed open and our O_EXCL
	// create is opened on the second.
	for (int round = 0; round < 2; ++round) {
		fd = UniqueFd(robust_open(path, oflags));
		if (fd)
			break;
		if (errno != ENOENT)
			break;
		int made = create_with_text(path, text);
		if (made != 0)
			return made;
	}
	if (!fd) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	struct stat st;
	if (fstat(fd.get(), &st) != 0) {
		KORA_SET_ERROR(KLIB_ERR_STAT);
		return -1;
	}
	if (S_ISDIR(st.st_mode)) {
		KORA_SET_ERROR(KLIB_ERR_OPEN);
		return -1;
	}
	return 0;
}

}  // namespace kora::file_lines
