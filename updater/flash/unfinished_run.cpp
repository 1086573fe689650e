// unfinished_run.cpp - the record of the unfinished run's package directory (see
// unfinished_run.h).
#include "flash/unfinished_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kRecordDir = "/etc";
constexpr size_t kRecordLimit = 4096;  // a path and its newline

UnfinishedRun refuse(std::string *why, const std::string &reason) {
	*why = std::string("the record of an unfinished update [") + kUnfinishedRunRecord + "] " + reason;
	return UnfinishedRun::kRefused;
}

// The record's bytes, read without following a link and without blocking, from a
// regular file of root's that nobody else may write. kNone, kFolder (text read) or
// kRefused.
UnfinishedRun read_record(std::string *text, std::string *why) {
	kora::UniqueFd fd(kora::robust_open(kUnfinishedRunRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	if (!fd && errno == ENOENT)
		return UnfinishedRun::kNone;
	if (!fd)
		return refuse(why, errno == ELOOP ? "is a link" : std::string("cannot be opened: ") + strerror(errno));
	struct stat st;
	if (fstat(fd.get(), &st) != 0)
		return refuse(why, std::string("cannot be looked at: ") + strerror(errno));
	if (!S_ISREG(st.st_mode))
		return refuse(why, "is not a regular file");
	if (st.st_uid != 0)
		return refuse(why, "belongs to uid " + std::to_string(st.st_uid) + ", not to root");
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
		return refuse(why, "may be written by others than root");
	char buffer[kRecordLimit + 1];
	ssize_t n = kora::read_full(fd.get(), buffer, sizeof(buffer));
	if (n < 0)
		return refuse(why, std::string("cannot be read: ") + strerror(errno));
	text->assign(buffer, static_cast<size_t>(n));
	return UnfinishedRun::kFolder;
}

bool sync_record_dir() {
	kora::UniqueFd dir(kora::robust_open(kRecordDir, O_RDONLY | O_DIRECTORY));
	return dir && fsync(dir.get()) == 0;
}

}  // namespace

UnfinishedRun read_unfinished_run(std::string *folder, std::string *why) {
	std::string text;
	UnfinishedRun found = read_record(&text, why);
	if (found != UnfinishedRun::kFolder)
		return found;
	// One absolute path and its newline; the path itself may hold any byte but NUL.
	if (text.size() < 3 || text.size() > kRecordLimit || text.back() != '\n' || text[0] != '/' ||
	    text.find('\0') != std::string::npos)
		return refuse(why, "does not hold one absolute path");
	folder->assign(text, 0, text.size() - 1);
	return UnfinishedRun::kFolder;
}

bool record_unfinished_run(const std::string &folder) {
	std::string text = folder + "\n";
	kora::AtomicFile out;
	kora::Status st = out.open(kUnfinishedRunRecord, kora::FileAttributes::owned(0, 0, 0600));
	if (st.ok())
		st = out.write(text.data(), text.size());
	if (st.ok())
		st = out.commit();
	if (!st.ok())
		KORA_LOG_TEXT(LOG_ERR, "fail to record the unfinished update in [%s], errno = %d",
		              kUnfinishedRunRecord, st.sys_errno());
	return st.ok();
}

bool forget_unfinished_run(const std::string &folder) {
	std::string named, why;
	UnfinishedRun found = read_unfinished_run(&named, &why);
	if (found != UnfinishedRun::kFolder || named != folder)
		return true;  // none, another run's, or one this program never wrote: left alone
	if (unlink(kUnfinishedRunRecord) == 0 || errno == ENOENT) {
		if (sync_record_dir())
			return true;
	}
	KORA_LOG_TEXT(LOG_ERR, "fail to remove the record of the unfinished update [%s], errno = %d",
	              kUnfinishedRunRecord, errno);
	return false;
}

}  // namespace kora::updater
