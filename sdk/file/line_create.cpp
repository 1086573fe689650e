// line_create.cpp - opens the file a line writer works on, or creates a missing one
// holding its first line. A new file is written whole beside its name and put in
// place only while the name is still free: a crash never leaves half of it, and a
// file that another process made in the meantime is used, never replaced.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "file/file_internal.hpp"

namespace kora::file {

Status create_with_text(const char *path, const std::string &text, bool *created) noexcept {
	*created = false;
	AtomicFile out;
	Status st = out.open(path, FileAttributes::process_owned(new_file_mode(path)));
	if (st.ok())
		st = out.write(text.data(), text.size());
	if (st.ok())
		st = out.commit(Placement::kCreateOnly);
	if (st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST)
		return Status::Ok();  // made by another process meanwhile: the caller uses it
	*created = st.ok();
	return st;
}

Status open_or_create(const char *path, int oflags, const std::string *create_text,
                      UniqueFd &fd, bool *created) noexcept {
	*created = false;
	// Two rounds: a file that another process creates between our failed open and
	// our own creation is opened on the second.
	for (int round = 0;; ++round) {
		struct stat st_fd;
		Status st = open_for_writer(path, oflags, fd, &st_fd);
		if (st.sys_errno() != ENOENT || create_text == nullptr || round == 1)
			return st;
		if (st = create_with_text(path, *create_text, created); !st.ok() || *created)
			return st;
	}
}

}  // namespace kora::file
