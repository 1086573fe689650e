// progress.cpp - the report files of an update run: the progress line that the
// management interface polls, the message for the user and the update log. The
// first two lie in the world-writable /tmp: neither is opened through a link or in
// a way that could block, and the message is written only into a file of root's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/line_format.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "report/report.h"

namespace {

constexpr const char *kProgressFile = "/tmp/update.progress";
constexpr const char *kMessageFile = "/tmp/update.message";
constexpr const char *kMessageKey = "extramsg";
constexpr const char *kMessageFormat = "%s=\"%s\"\n";
constexpr mode_t kMessageMode = 0644;  // root writes it, the management interface reads it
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

// The message file lies in the world-writable /tmp, where another user may have put
// a link, a FIFO or a file of its own before the update wrote there. True when the
// name holds a regular file of root's that no one else may write: in the sticky
// /tmp no other user can then remove or swap it, so the key writer may rewrite it.
// Opened without following a link and without blocking (a FIFO with no writer
// would hold root for ever).
bool message_file_is_roots() {
	kora::UniqueFd fd(kora::robust_open(kMessageFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0)
		return false;
	return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whatever holds the name (nothing, a link, a FIFO, another user's file) is
// replaced by a new file of root's holding only the message: lines another user
// wrote there are not the update's. Failures are logged by the atomic writer.
kora::Status replace_message_file(const char *szMessage) {
	kora::AtomicFile out;
	kora::Status st = out.open(kMessageFile, kora::FileAttributes::owned(0, 0, kMessageMode));
	if (st.ok())
		st = kora::write_pair(out.stream(), kMessageFormat, kMessageKey, szMessage);
	if (st.ok())
		st = out.commit();
	return st;
}

}  // namespace

int UPDTWriteFileLocked(const char *szPath, const char *szText, int fRetry) {
	// The file is kept and written over from its start, created when missing. The
	// progress file lies in the world-writable /tmp: a symbolic link planted there
	// is never followed, or this root process would write over the link's target.
	kora::UniqueFd fd(kora::robust_open(szPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0644));
	kora::UniqueFile file(fd ? fdopen(fd.get(), "r+") : nullptr);
	if (!file)
		return -1;
	fd.release();
	if (lock_without_blocking(file.get(), fRetry) != 0)
		return -2;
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
	struct stat st;
	if (stat(kLogFile, &st) == 0 && st.st_size > kLogLimit)
		KLIBErrorLogClear(kLogFile);
}

void UPDTLog(const char *szText) {
	if (szText == nullptr)
		return;
	size_t cbLine = strlen(szText) + 24;
	std::unique_ptr<char, decltype(&free)> line(static_cast<char *>(malloc(cbLine)), free);
	if (!line)
		return;
	char szTime[64] = {0};
	time_t now = time(nullptr);
	struct tm local;
	if (localtime_r(&now, &local) != nullptr)
		strftime(szTime, sizeof(szTime), "%Y/%m/%d %H:%M:%S", &local);
	snprintf(line.get(), cbLine, "%s\t%s", szTime, szText);
	KLIBErrorLogSet(kLogFile, line.get());
}

void UPDTWriteMessage(const char *szMessage) {
	if (szMessage == nullptr)
		return;
	if (message_file_is_roots())
		KLIBFileSetKeyValue(kMessageFile, kMessageKey, szMessage, kMessageFormat);
	else
		(void)replace_message_file(szMessage);
}
