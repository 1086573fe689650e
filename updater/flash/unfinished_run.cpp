// unfinished_run.cpp - the record of the unfinished run: its package directory, the
// state of its flash and the digest of its copy's mark (see unfinished_run.h).
#include "flash/unfinished_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/fd.hpp"
#include "flash/root_file.h"
#include "report/log.h"

namespace kora::updater {

namespace {

// The directory holding the record; it is synced after the record is removed, so the removal
// reaches the disk.
constexpr const char *kRecordDir = "/etc";
// read_record reads one byte past this limit, so read_unfinished_run can tell that a record is too
// long.
constexpr size_t kRecordLimit = 4096 + 192;  // a path, a state, a digest, an identity
constexpr const char *kIdentityWord = "b@ckup";

// Every refusal names the record's path first; the caller logs the reason.
UnfinishedRun refuse(std::string *why, const std::string &reason) {
	*why = std::string("the record of an unfinished update [") + kUnfinishedRunRecord + "] " + reason;
	return UnfinishedRun::kRefused;
}

// The record's bytes, read without following a link and without blocking, from a
// regular file of root's that nobody else may write. kNone, kFolder (text read) or
// kRefused.
UnfinishedRun read_record(std::string *text, std::string *why) {
	// Missing gives kNone; a link fails with ELOOP under O_NOFOLLOW, and O_NONBLOCK keeps the open
	// from blocking.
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
	// kFolder here only means the bytes were read; read_unfinished_run parses them next.
	return UnfinishedRun::kFolder;
}

const char *state_word(RecordedState state) {
	// Every state other than kNewFlashVerified is written as "in-use".
	return state == RecordedState::kNewFlashVerified ? "new-flash-verified" : "in-use";
}

std::string record_text(const UnfinishedRecord &record) {
	// For example "/pkg\nin-use <digest>\nb@ckup 2049 1234\n": a folder line, a state and digest
	// line, and a third line only when b@ckup's identity is known.
	std::string text = record.folder + "\n" + state_word(record.state) + " " + digest_hex(record.mark) + "\n";
	if (record.copy_dir.known)
		text += std::string(kIdentityWord) + " " + std::to_string(record.copy_dir.dev) + " " +
		        std::to_string(record.copy_dir.ino) + "\n";
	return text;
}

// "b@ckup <device> <inode>", exactly as record_text writes it.
bool parse_identity(const std::string &line, DirIdentity *identity) {
	std::string prefix = std::string(kIdentityWord) + " ";
	// The search starts after the prefix, so it finds the blank between the device and the inode.
	size_t blank = line.find(' ', prefix.size());
	uint64_t dev = 0, ino = 0;
	if (line.compare(0, prefix.size(), prefix) != 0 || blank == std::string::npos ||
	    !parse_decimal(line.substr(prefix.size(), blank - prefix.size()), &dev) ||
	    !parse_decimal(line.substr(blank + 1), &ino))
		return false;
	identity->known = true;
	identity->dev = static_cast<dev_t>(dev);
	identity->ino = static_cast<ino_t>(ino);
	// The round trip through dev_t and ino_t rejects numbers those types cannot hold.
	return identity->dev == dev && identity->ino == ino;
}

// The lines of the record, exactly as record_text writes them; a record of two lines
// names no directory.
bool parse_record(const std::string &text, UnfinishedRecord *record) {
	// The record must start with '/', end with a newline and hold no NUL.
	size_t first = text.find('\n');
	if (first == std::string::npos || first == 0 || text[0] != '/' || text.back() != '\n' ||
	    text.find('\0') != std::string::npos)
		return false;
	// This takes everything between the first newline and the final one; for "/p\nin-use D\nb@ckup
	// 1 2\n" it gives "in-use D\nb@ckup 1 2".
	std::string second = text.substr(first + 1, text.size() - first - 2);
	record->copy_dir = DirIdentity{};
	if (size_t end = second.find('\n'); end != std::string::npos) {
		// Whatever follows a second newline must be exactly one identity line; parse_decimal
		// rejects a further newline as a non-digit.
		if (!parse_identity(second.substr(end + 1), &record->copy_dir))
			return false;
		second.resize(end);
	}
	size_t blank = second.find(' ');
	if (blank == std::string::npos || second.find('\n') != std::string::npos)
		return false;
	std::string word = second.substr(0, blank), digest = second.substr(blank + 1);
	if (word == state_word(RecordedState::kInUse))
		record->state = RecordedState::kInUse;
	else if (word == state_word(RecordedState::kNewFlashVerified))
		record->state = RecordedState::kNewFlashVerified;
	else
		return false;
	// Parsing and then rewriting the digest must give back the same text, which rejects upper-case
	// hexadecimal.
	if (!parse_digest_hex(digest, &record->mark) || digest_hex(record->mark) != digest)
		return false;  // not a digest, or not in lower case as written
	record->folder = text.substr(0, first);
	return true;
}

bool sync_record_dir() {
	kora::UniqueFd dir(kora::robust_open(kRecordDir, O_RDONLY | O_DIRECTORY));
	return dir && fsync(dir.get()) == 0;
}

}  // namespace

std::string DirIdentity::text() const {
	if (!known)
		return "";
	return " (device " + std::to_string(dev) + ", inode " + std::to_string(ino) + ")";
}

// A negative descriptor or a failed fstat gives an identity marked unknown.
DirIdentity identity_of(int fd) {
	struct stat st {};
	if (fd < 0 || fstat(fd, &st) != 0)
		return DirIdentity{};
	return DirIdentity{true, st.st_dev, st.st_ino};
}

UnfinishedRun read_unfinished_run(UnfinishedRecord *record, std::string *why) {
	std::string text;
	UnfinishedRun found = read_record(&text, why);
	if (found != UnfinishedRun::kFolder)
		return found;
	// A record of kRecordLimit + 1 bytes was cut off by the read and is refused with any text that
	// does not parse.
	if (text.size() > kRecordLimit || !parse_record(text, record))
		return refuse(why, "does not hold a package directory, a state and the digest of its mark (and its b@ckup)");
	return UnfinishedRun::kFolder;
}

bool record_unfinished_run(const UnfinishedRecord &record) {
	// The folder becomes the record's first line and parse_record needs it to start with '/', so
	// an empty, relative, newline- or NUL-holding path could not be read back.
	if (record.folder.empty() || record.folder[0] != '/' || record.folder.find_first_of(std::string("\n\0", 2)) !=
	                                                           std::string::npos) {
		KORA_LOG_TEXT(LOG_ERR, "the package directory cannot be recorded in [%s]: not one absolute path of one line",
		              kUnfinishedRunRecord);
		return false;
	}
	// write_root_file returns 0 or an errno value, which is logged.
	int err = write_root_file(kUnfinishedRunRecord, record_text(record));
	if (err != 0)
		KORA_LOG_TEXT(LOG_ERR, "fail to record the %s update in [%s], errno = %d", state_word(record.state),
		              kUnfinishedRunRecord, err);
	return err == 0;
}

bool forget_unfinished_run(const std::string &folder) {
	UnfinishedRecord named;
	std::string why;
	UnfinishedRun found = read_unfinished_run(&named, &why);
	// Only a readable record naming this very folder is removed; a refused or unparsable record
	// also counts as success and stays.
	if (found != UnfinishedRun::kFolder || named.folder != folder)
		return true;  // none, another run's, or one this program never wrote: left alone
	// A record already gone counts as removed, but /etc is still synced.
	if (unlink(kUnfinishedRunRecord) == 0 || errno == ENOENT) {
		if (sync_record_dir())
			return true;
	}
	// errno is that of the unlink or of the sync that failed.
	KORA_LOG_TEXT(LOG_ERR, "fail to remove the record of the unfinished update [%s], errno = %d",
	              kUnfinishedRunRecord, errno);
	return false;
}

bool parse_decimal(std::string_view field, uint64_t *value) {
	// Leading zeros are rejected so each number has one spelling, the one std::to_string writes.
	if (field.empty() || (field.size() > 1 && field[0] == '0'))
		return false;
	uint64_t v = 0;
	for (char c : field) {
		if (c < '0' || c > '9')
			return false;
		uint64_t digit = static_cast<uint64_t>(c - '0');
		// Checks before multiplying: with v = 1844674407370955161 and digit 6, (UINT64_MAX - 6) /
		// 10 = 1844674407370955160 < v, so it is rejected; with digit 5 it is accepted and gives
		// UINT64_MAX.
		if (v > (UINT64_MAX - digit) / 10)
			return false;
		v = v * 10 + digit;
	}
	*value = v;
	return true;
}

}  // namespace kora::updater
