// error_log.cpp - the two plain text log helpers: empty a log file, append a line.
// Each call opens, syncs and closes the file, so a line is on disk when it returns.
// A log they create gets mode 0644, never the caller's umask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/status.hpp"

namespace {

using kora::Status;

// Flushes, syncs and closes, each checked: KLIB_ERR_WRITE with errno (logged).
Status sync_and_close(kora::UniqueFile &file, const char *path) {
	const char *failed = nullptr;
	if (fflush(file.get()) != 0)
		failed = "write";
	else if (fsync(fileno(file.get())) != 0)
		failed = "fsync";
	Status st = failed != nullptr ? Status::FromErrno(KLIB_ERR_WRITE) : Status::Ok();
	if (file.close() != 0 && st.ok()) {
		failed = "close";
		st = Status::FromErrno(KLIB_ERR_WRITE);
	}
	if (!st.ok())
		KORA_LOG_FAILURE(st, failed, path);
	return st;
}

// A log this library creates is root's to write and everyone's to read, whatever
// the caller's umask (with a umask of 0 a log made by fopen would be anyone's to
// forge lines into).
constexpr mode_t kNewLogMode = 0644;

// Opens the log for writing with `flags` (O_APPEND or O_TRUNC), creating a missing
// one with kNewLogMode: made exclusively, then given its mode. -1 with errno.
int open_log_fd(const char *path, int flags) {
	int fd = kora::robust_open(path, O_WRONLY | O_CREAT | O_EXCL | flags, kNewLogMode);
	if (fd >= 0) {
		if (fchmod(fd, kNewLogMode) == 0)
			return fd;
		const int saved = errno;
		close(fd);
		errno = saved;
		return -1;
	}
	return errno == EEXIST ? kora::robust_open(path, O_WRONLY | flags) : -1;
}

// Opens the log for appending or emptying: KLIB_ERR_OPEN with errno (logged).
Status open_log(const char *path, int flags, kora::UniqueFile &file) {
	kora::UniqueFd fd(open_log_fd(path, flags));
	if (fd)
		file = kora::UniqueFile(fdopen(fd.get(), (flags & O_APPEND) != 0 ? "a" : "w"));
	if (file) {
		fd.release();
		return Status::Ok();
	}
	Status st = Status::FromErrno(KLIB_ERR_OPEN);
	KORA_LOG_FAILURE(st, "open", path);
	return st;
}

Status append_line(const char *path, const char *text) {
	kora::UniqueFile file;
	if (Status st = open_log(path, O_APPEND, file); !st.ok())
		return st;
	if (fputs(text, file.get()) == EOF || fputs("\n", file.get()) == EOF) {
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "write", path);
		return st;
	}
	// A line that never reached the disk is not appended.
	return sync_and_close(file, path);
}

}  // namespace

extern "C" {

KORA_EXPORT int KLIBErrorLogClear(const char *szPath) {
	if (szPath == nullptr)
		return 0;
	kora::UniqueFile file;
	// A log that cannot be emptied is a failure, not a success.
	Status st = open_log(szPath, O_TRUNC, file);
	if (st.ok())
		st = sync_and_close(file, szPath);
	return st.ok() ? 0 : KORA_FAIL(st);
}

KORA_EXPORT int KLIBErrorLogSet(const char *szPath, const char *szText) {
	if (szPath == nullptr || szText == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	if (Status st = append_line(szPath, szText); !st.ok())
		return KORA_FAIL(st);
	return 0;
}

}  // extern "C"
