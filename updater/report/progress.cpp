// progress.cpp - the report files of an update run: the progress line that the
// management interface polls, the message for the user and the update log. The
// first two lie in the world-writable /tmp, where another user may have put a link,
// a FIFO or a file first: no report file is opened through a link or in a way that
// could block, and each is written in place only when its name holds a regular file
// of root's that nobody else may write (in the sticky /tmp no other user can then
// remove or swap it); anything else there is replaced, through the atomic writer,
// by root's own file holding only what the run writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/line_format.hpp"
#include "kora/file.h"
#include "report/report.h"

namespace {

constexpr const char *kProgressFile = "/tmp/update.progress";
constexpr const char *kMessageFile = "/tmp/update.message";
constexpr mode_t kReportMode = 0644;  // root writes them, the management interface reads them
constexpr const char *kMessageKey = "extramsg";
constexpr const char *kMessageFormat = "%s=\"%s\"\n";
constexpr const char *kLogFile = "/var/log/koraupdate.log";
constexpr long long kLogLimit = 10000;  // bytes kept before the log is emptied
constexpr int kLockRetries = 20;
constexpr useconds_t kLockRetrySleep = 337;  // microseconds

// An exclusive lock on the open file without blocking: the reader of the file
// must never make the update wait. 0 when taken.
int lock_without_blocking(FILE *file, int fRetry) {
	int fd = fileno(file);
	if (flock(fd, LOCK_EX | LOCK_NB) == 0)
		return 0;
	if (!fRetry)
		return -1;
	for (int retry = 0; retry < kLockRetries; ++retry) {
		usleep(kLockRetrySleep);
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			return 0;
	}
	return -1;
}

bool roots_own(const struct stat &st) {
	return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `path` with `flags` (O_CREAT among them: created with kReportMode) without
// following a link and without blocking (a FIFO with no reader or a full pipe would
// hold root for ever): the descriptor when the name holds a regular file of root's
// that nobody else may write, else an empty one (errno EPERM for a file of another
// kind or owner) and the caller replaces what is there.
kora::UniqueFd open_roots_own(const char *path, int flags) {
	kora::UniqueFd fd(kora::robust_open(path, flags | O_NOFOLLOW | O_NONBLOCK, kReportMode));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0)
		return kora::UniqueFd();
	if (!roots_own(st)) {
		errno = EPERM;
		return kora::UniqueFd();
	}
	return fd;
}

// True when the name holds a regular file of root's that nobody else may write.
bool is_roots_own(const char *path) { return static_cast<bool>(open_roots_own(path, O_RDONLY)); }

// Whatever holds the name (nothing, a link, a FIFO, another user's file) is replaced
// by a new file of root's holding `text` only: what another user put there is not the
// update's. Failures are logged by the atomic writer.
kora::Status replace_report_file(const char *path, const std::string &text) {
	kora::AtomicFile out;
	kora::Status st = out.open(path, kora::FileAttributes::owned(0, 0, kReportMode));
	if (st.ok())
		st = out.write(text.data(), text.size());
	if (st.ok())
		st = out.commit();
	return st;
}

// The message file's text when it is replaced: the one key the update writes.
kora::Status replace_message_file(const char *szMessage) {
	kora::AtomicFile out;
	kora::Status st = out.open(kMessageFile, kora::FileAttributes::owned(0, 0, kReportMode));
	if (st.ok())
		st = kora::write_pair(out.stream(), kMessageFormat, kMessageKey, szMessage);
	if (st.ok())
		st = out.commit();
	return st;
}

}  // namespace

int UPDTWriteFileLocked(const char *szPath, const char *szText, int fRetry) {
	// Root's own file is kept and written over from its start, created when missing;
	// anything else at the name is replaced by root's file holding the text.
	kora::UniqueFd fd = open_roots_own(szPath, O_RDWR | O_CREAT);
	if (!fd)
		return replace_report_file(szPath, szText).ok() ? 0 : -1;
	kora::UniqueFile file(fdopen(fd.get(), "r+"));
	if (!file)
		return -1;
	fd.release();
	// A reader's lock (anyone may open the file and flock it) never keeps the run's
	// state out: the line goes in as a new file of root's renamed over the name, and
	// the reader keeps the old one.
	if (lock_without_blocking(file.get(), fRetry) != 0)
		return replace_report_file(szPath, szText).ok() ? 0 : -2;
	int result = fputs(szText, file.get()) == EOF ? -3 : 0;
	if (fflush(file.get()) != 0)
		result = -3;
	flock(fileno(file.get()), LOCK_UN);
	if (file.close() != 0)
		result = -3;
	return result;
}

int UPDTWriteProgress(char chPhase, int iValue) {
	char szLine[20];
	snprintf(szLine, sizeof(szLine), "%c:%d:      ", chPhase, iValue);
	return UPDTWriteFileLocked(kProgressFile, szLine, 1);
}

void UPDTTrimLog(void) {
	kora::UniqueFd fd = open_roots_own(kLogFile, O_RDWR);
	struct stat st;
	if (!fd) {
		if (lstat(kLogFile, &st) == 0)  // something else holds the name: an empty log of root's
			(void)replace_report_file(kLogFile, "");
		return;
	}
	if (fstat(fd.get(), &st) == 0 && st.st_size > kLogLimit && ftruncate(fd.get(), 0) == 0)
		(void)fsync(fd.get());
}

void UPDTLog(const char *szText) {
	if (szText == nullptr)
		return;
	size_t cbLine = strlen(szText) + 25;
	std::unique_ptr<char, decltype(&free)> line(static_cast<char *>(malloc(cbLine)), free);
	if (!line)
		return;
	char szTime[64] = {0};
	time_t now = time(nullptr);
	struct tm local;
	if (localtime_r(&now, &local) != nullptr)
		strftime(szTime, sizeof(szTime), "%Y/%m/%d %H:%M:%S", &local);
	snprintf(line.get(), cbLine, "%s\t%s\n", szTime, szText);
	// Appended and synced in root's own log; anything else at the name is replaced.
	kora::UniqueFd fd = open_roots_own(kLogFile, O_WRONLY | O_APPEND | O_CREAT);
	if (!fd) {
		(void)replace_report_file(kLogFile, line.get());
		return;
	}
	if (kora::write_full(fd.get(), line.get(), strlen(line.get())) == 0)
		(void)fsync(fd.get());
}

void UPDTWriteMessage(const char *szMessage) {
	if (szMessage == nullptr)
		return;
	if (is_roots_own(kMessageFile))
		KLIBFileSetKeyValue(kMessageFile, kMessageKey, szMessage, kMessageFormat);
	else
		(void)replace_message_file(szMessage);
}
