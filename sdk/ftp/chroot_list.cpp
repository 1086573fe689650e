// chroot_list.cpp - reading and replacing /usr/kora/etc/ftpchroot.conf, one name
// a line, for the chroot list's operations.
#include "ftp/chroot_list.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/atomic_file.hpp"
#include "core/report.hpp"
#include "list/list_internal.hpp"
#include "lock/lock_table.hpp"

namespace kora::ftp {

namespace {

// A new list's mode: the FTP service reads it; only root writes it.
constexpr mode_t kChrootListMode = 0644;

// The bytes of item `idx` that a list file holds: none for an empty or filler item.
bool is_name(const KLIBSZLIST *names, int idx) noexcept {
	return !list::is_filler(names, idx) && names->rgszItem[idx][0] != '\0';
}

// Writes `name` and an LF.
Status put_name(AtomicFile &out, const char *name) noexcept {
	Status st = out.write(name, std::strlen(name));
	return st.ok() ? out.write("\n", 1) : st;
}

Status put_names(AtomicFile &out, const KLIBSZLIST *names) noexcept {
	for (int i = 0; names != nullptr && i < names->nItem; ++i) {
		if (!is_name(names, i))
			continue;
		if (Status st = put_name(out, names->rgszItem[i]); !st.ok())
			return st;
	}
	return Status::Ok();
}

// Commits `out`; a failed rename leaves no temporary file beside the old list.
Status commit_leaving_nothing(AtomicFile &out, Placement placement) noexcept {
	Status st = out.commit(placement);
	if (!st.ok())
		out.abandon();
	return st;
}

}  // namespace

Status lock_list(SettingsLock *lock) noexcept {
	Status st = take_change_file_lock(lock, SZF_FTP_CHROOT_LIST);
	if (!st.ok())
		KORA_LOG_ERR("lock %s failed. koraerr=0x%04X", SZF_FTP_CHROOT_LIST, static_cast<unsigned>(st.code()));
	return st;
}

Status open_list(UniqueFile &in) noexcept {
	in = UniqueFile(robust_fopen(SZF_FTP_CHROOT_LIST, "r"));
	if (in)
		return Status::Ok();
	return errno == ENOENT ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
}

Status read_names(FILE *in, const std::function<Status(const char *name)> &visit) {
	struct LineBuffer {
		char *data = nullptr;
		size_t capacity = 0;
		~LineBuffer() { std::free(data); }
	} line;
	ssize_t length;
	while ((length = getline(&line.data, &line.capacity, in)) >= 0) {
		if (line.data[0] == '#' || line.data[0] == '\n')
			continue;
		if (line.data[length - 1] == '\n')
			line.data[length - 1] = '\0';
		if (Status st = visit(line.data); !st.ok())
			return st;
	}
	if (ferror(in) == 0)
		return Status::Ok();
	Status st = Status::FromErrno(KLIB_ERR_READ);
	KORA_LOG_FAILURE(st, "read", SZF_FTP_CHROOT_LIST);
	return st;
}

Status rewrite(FILE *in, const std::function<bool(const char *name)> &keep,
               const KLIBSZLIST *added, FileChange *change) {
	struct stat old;
	if (fstat(fileno(in), &old) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_STAT);
		KORA_LOG_FAILURE(st, "fstat", SZF_FTP_CHROOT_LIST);
		return st;
	}
	// The old permission bits; the new file belongs to the writer.
	FileAttributes attrs;
	attrs.mode = old.st_mode & 07777;
	AtomicFile out;
	if (Status st = out.open(SZF_FTP_CHROOT_LIST, attrs); !st.ok())
		return st;
	Status st = read_names(in, [&](const char *name) {
		return keep(name) ? put_name(out, name) : Status::Ok();
	});
	if (st.ok())
		st = put_names(out, added);
	if (st.ok() && change != nullptr) {
		if (st = out.finish(); st.ok())
			st = change->add(out);
		return st;
	}
	return st.ok() ? commit_leaving_nothing(out, Placement::kReplace) : st;
}

Status create(const KLIBSZLIST *names, bool *created) {
	*created = false;
	AtomicFile out;
	Status st = out.open(SZF_FTP_CHROOT_LIST, FileAttributes::process_owned(kChrootListMode));
	if (st.ok())
		st = put_names(out, names);
	if (st.ok())
		st = commit_leaving_nothing(out, Placement::kCreateOnly);
	if (st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST)
		return Status::Ok();  // created by another process: the caller works on that one
	*created = st.ok();
	return st;
}

bool holds_line_break(const KLIBSZLIST *names) noexcept {
	for (int i = 0; i < names->nItem; ++i)
		if (std::strpbrk(names->rgszItem[i], "\n\r") != nullptr)
			return true;
	return false;
}

int find_name(const KLIBSZLIST *names, const char *name) noexcept {
	return list::scan(names, name, list::Order::caseless);
}

}  // namespace kora::ftp
